import { act } from '@testing-library/react'

/** Shows or hides the page, as its window's showing and hiding does. */
export function showPage(shown: boolean) {
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => (shown ? 'visible' : 'hidden'),
  })
  act(() => {
    document.dispatchEvent(new Event('visibilitychange'))
  })
}
