// A control that appears where another one was under the pointer (the next
// onboarding stage's button, the update dialog's button over the one that opened
// it) must not take the second click of a double click meant for the one before.
// So each time `shown` changes, presses are dropped until the new content has been
// on screen for PRESS_GUARD_MS and has been painted, whichever comes later. A page
// that is not drawn (a hidden window) runs no frames and stays unpressable.
import { useCallback, useEffect, useState } from 'react'

export const PRESS_GUARD_MS = 400

export interface PressGuard {
  /** Whether presses are taken now; for markup only (the guard itself checks). */
  armed: boolean
  /** `handler`, ignoring every call while the guard is not armed. */
  guard<A extends unknown[]>(handler: (...args: A) => void): (...args: A) => void
}

export function usePressGuard(shown: unknown): PressGuard {
  // Every change of `shown` counts as a new showing, also a return to an earlier
  // value; the render that brings it is already unarmed.
  const [showing, setShowing] = useState({ shown, count: 0 })
  const [armedCount, setArmedCount] = useState(-1)
  let current = showing
  if (!Object.is(showing.shown, shown)) {
    current = { shown, count: showing.count + 1 }
    setShowing(current)
  }
  const count = current.count
  const armed = armedCount === count

  useEffect(() => {
    let waited = false
    let painted = false
    const arm = () => {
      if (waited && painted) setArmedCount(count)
    }
    const timer = window.setTimeout(() => {
      waited = true
      arm()
    }, PRESS_GUARD_MS)
    // The second frame after this showing begins once the first has been painted.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        painted = true
        arm()
      })
    })
    return () => {
      window.clearTimeout(timer)
      cancelAnimationFrame(frame)
    }
  }, [count])

  const guard = useCallback(
    <A extends unknown[]>(handler: (...args: A) => void) =>
      (...args: A) => {
        if (armed) handler(...args)
      },
    [armed],
  )
  return { armed, guard }
}
