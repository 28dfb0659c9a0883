// Whether the page is on screen: its window shown and not minimised. A tray app's
// pages are hidden most of the day, and what only drawing needs (a chart's
// instance, its scales, its shapes) need not live while nobody can see it.
//
// The engine paints a page shown again before it tells it so by a
// visibilitychange event, so a frame callback asked for while hidden tells it
// first: frames are not run for a hidden page, and the first one after the page
// shows runs before that frame is painted.
import { useSyncExternalStore } from 'react'

function subscribe(onChange: () => void): () => void {
  let frame = 0
  const untilShown = () => {
    frame = 0
    onChange()
    if (!shown()) frame = requestAnimationFrame(untilShown)
  }
  const changed = () => {
    onChange()
    if (!shown() && !frame) frame = requestAnimationFrame(untilShown)
  }
  document.addEventListener('visibilitychange', changed)
  if (!shown()) frame = requestAnimationFrame(untilShown)
  return () => {
    document.removeEventListener('visibilitychange', changed)
    if (frame) cancelAnimationFrame(frame)
  }
}

function shown(): boolean {
  return document.visibilityState === 'visible'
}

export function usePageShown(): boolean {
  return useSyncExternalStore(subscribe, shown, () => true)
}
