// The page's root as the keyboard meets it: Tab past the last control comes back to
// the first (and Shift+Tab the other way), so the keys never leave the page for the
// window around it, and the focus is kept in the page (usePageFocus).
import { FocusScope } from '@radix-ui/react-focus-scope'
import { useRef, type ReactNode } from 'react'
import { usePageFocus } from '@/hooks/usePageFocus'

const keepFocus = (e: Event) => e.preventDefault()

/** Holds the whole page. It draws no box of its own (display: contents). */
export function PageFocusScope({ children }: { children: ReactNode }) {
  const root = useRef<HTMLDivElement>(null)
  usePageFocus(root)
  return (
    // Not a focus target of its own (no tabindex), and it moves no focus when it
    // comes or goes: usePageFocus decides where the focus goes.
    <FocusScope
      loop
      ref={root}
      className="contents"
      tabIndex={undefined}
      onMountAutoFocus={keepFocus}
      onUnmountAutoFocus={keepFocus}
    >
      {children}
    </FocusScope>
  )
}
