// Keeps the keyboard focus in the page, where the keyboard and a screen reader look
// for it. A window shown or raised, or a change of the page that took the focused
// control away (a stage that replaced it, a control that went disabled), puts the
// focus back on the last control focused, else on the page's top heading, which is
// focusable for this (tabindex -1). A control disabled for a while gets the focus
// back when it is enabled again, if the focus still waits on the heading meanwhile.
// A window shown before its page has drawn anything to focus gets the focus as soon
// as the page draws it.
import { useEffect, type RefObject } from 'react'

/** Whether `el` can hold the keyboard focus now: in the page, enabled and shown. */
export function canTakeFocus(el: Element): boolean {
  if (!el.isConnected || el.matches(':disabled')) return false
  // Engines without the check (the unit tests' DOM) count every connected element.
  return (
    typeof el.checkVisibility !== 'function' || el.checkVisibility({ checkVisibilityCSS: true })
  )
}

/** The page's top heading that takes the focus, if there is one. */
export function topHeading(root: ParentNode): HTMLElement | null {
  return root.querySelector<HTMLElement>('h1[tabindex="-1"]')
}

export function usePageFocus(root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const container = root.current
    if (!container) return
    let last: HTMLElement | null = null
    // The control whose loss put the focus on the heading, while it waits there.
    let parkedFrom: HTMLElement | null = null
    // The window has the focus, and the page had nothing to give it to yet.
    let waiting = false

    const lost = () => {
      const active = document.activeElement
      return (
        active === null || active === document.body || active === container || !canTakeFocus(active)
      )
    }
    const settle = () => {
      waiting = false
      if (!lost()) return
      if (last && canTakeFocus(last)) {
        last.focus({ preventScroll: true })
        return
      }
      const heading = topHeading(container)
      if (!heading) {
        waiting = document.hasFocus()
        return
      }
      parkedFrom = last?.isConnected ? last : null
      heading.focus({ preventScroll: true })
    }
    // A press of the pointer decides where the focus goes from then on.
    const onPointerDown = () => {
      waiting = false
    }

    const onFocusIn = (e: FocusEvent) => {
      if (!(e.target instanceof HTMLElement)) return
      if (e.target !== parkedFrom && e.target !== topHeading(container)) parkedFrom = null
      last = e.target
      waiting = false
    }
    const observer = new MutationObserver(() => {
      if (waiting) {
        settle()
        return
      }
      if (
        parkedFrom &&
        canTakeFocus(parkedFrom) &&
        document.activeElement === topHeading(container)
      ) {
        const back = parkedFrom
        parkedFrom = null
        back.focus({ preventScroll: true })
        return
      }
      if (last && !canTakeFocus(last)) settle()
    })
    observer.observe(container, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['disabled'],
    })
    document.addEventListener('focusin', onFocusIn)
    document.addEventListener('pointerdown', onPointerDown, true)
    // Focus events do not bubble: this one is the window's own, when it is shown or raised.
    window.addEventListener('focus', settle)
    if (document.hasFocus()) settle()
    return () => {
      observer.disconnect()
      document.removeEventListener('focusin', onFocusIn)
      document.removeEventListener('pointerdown', onPointerDown, true)
      window.removeEventListener('focus', settle)
    }
  }, [root])
}
