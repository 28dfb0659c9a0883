// The keyboard focus indicator every control shares: no outline, a 3px ring in the
// focus colour, which reads at 3:1 or more against whatever surrounds the control.
export const focusRing =
  'focus-visible:outline-none focus-visible:ring-[3px] focus-visible:ring-focus-ring'

/** The same ring drawn inside the element, for rows of a list that clips its children. */
export const focusRingInset = `${focusRing} focus-visible:ring-inset`
