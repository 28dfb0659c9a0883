// A note that shows while the pointer is over its area (the control and the note
// itself, so the pointer can move onto the note and read it) or while focus is inside
// it. Escape closes it without moving the pointer or focus; it stays closed until
// both have left and one comes back.
import { useEffect, useReducer, type FocusEvent } from 'react'

interface DisclosureState {
  hovered: boolean
  focused: boolean
  dismissed: boolean
}

type DisclosureAction = 'enter' | 'leave' | 'focus' | 'blur' | 'escape'

function reduce(s: DisclosureState, action: DisclosureAction): DisclosureState {
  const next = {
    ...s,
    ...(action === 'enter' && { hovered: true }),
    ...(action === 'leave' && { hovered: false }),
    ...(action === 'focus' && { focused: true }),
    ...(action === 'blur' && { focused: false }),
    ...(action === 'escape' && { dismissed: true }),
  }
  if (!next.hovered && !next.focused) next.dismissed = false
  return next
}

const closed: DisclosureState = { hovered: false, focused: false, dismissed: false }

function focusIsVisible(el: Element): boolean {
  try {
    return el.matches(':focus-visible')
  } catch {
    return true
  }
}

export interface HoverDisclosureOptions {
  /** Only keyboard focus opens the note, not the focus a mouse press leaves behind. */
  keyboardFocusOnly?: boolean
}

export function useHoverDisclosure({ keyboardFocusOnly = false }: HoverDisclosureOptions = {}) {
  const [state, dispatch] = useReducer(reduce, closed)
  const open = (state.hovered || state.focused) && !state.dismissed

  useEffect(() => {
    if (!open) return
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape') dispatch('escape')
    }
    document.addEventListener('keydown', onKeyDown)
    return () => document.removeEventListener('keydown', onKeyDown)
  }, [open])

  /** Handlers for the element that holds both the control and its note. */
  const areaProps = {
    onPointerEnter: () => dispatch('enter'),
    onPointerLeave: () => dispatch('leave'),
    onFocus: (e: FocusEvent) => {
      if (!keyboardFocusOnly || focusIsVisible(e.target)) dispatch('focus')
    },
    onBlur: (e: FocusEvent) => {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null)) dispatch('blur')
    },
  }
  return { open, areaProps }
}

/** The note's look in each state: shown and reachable by the pointer, or neither. */
export const disclosureClass = (open: boolean) =>
  open ? 'visible opacity-100 pointer-events-auto' : 'invisible opacity-0 pointer-events-none'
