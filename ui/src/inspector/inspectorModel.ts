// Pure presentation rules of the data inspector: the four summary tiles, the live
// event count text and the capture info lines. Every row value of the snapshot
// arrives as finished text from the native side and is shown as sent.
import type { DashboardState, DataInspectorSnapshot } from '@/bridge/types'
import { isFiniteNumber, loadScoreFromFuelLevel, roundHalfUp } from '@/dashboard/loadScore'

export const POLL_INTERVAL_MS = 1000
export const MAX_LIVE_EVENTS_SHOWN = 50
export const MAX_MINUTE_ROWS_SHOWN = 5

const DASH = '—'

export interface Tile {
  label: string
  value: string
  caption: string
}

/** An error's message, or the rejected value as text (commands reject with a string). */
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

/** Rounded to the nearest integer with halves upwards; "—" for no number. */
export function wholeNumber(v: unknown): string {
  return isFiniteNumber(v) ? String(Math.floor(v + 0.5)) : DASH
}

function loadTileValue(state: DashboardState): string {
  const score = loadScoreFromFuelLevel(state.fuelValue)
  return `${roundHalfUp(score, 1).toFixed(1)} / 3.0`
}

export function buildTiles(state: DashboardState | null): Tile[] {
  return [
    {
      label: 'Cognitive load',
      value: state ? loadTileValue(state) : DASH,
      caption: state?.gaugeLocked ? 'Learning from your baseline' : 'Current model estimate',
    },
    {
      label: 'Corrections',
      value: wholeNumber(state?.vitals?.correctionRate?.value),
      caption: state?.vitals?.correctionRate?.unit ?? 'Recent minutes',
    },
    {
      label: 'Typing Speed',
      value: wholeNumber(state?.vitals?.typingSpeed?.value),
      caption: 'CPM',
    },
    {
      label: 'Rhythm Score',
      value: wholeNumber(state?.vitals?.typingRhythm?.value),
      caption: state?.vitals?.typingRhythm?.unit ?? 'Recent variation',
    },
  ]
}

export function liveCountText(snap: DataInspectorSnapshot | null, loading: boolean): string {
  if (!snap) return loading ? 'Loading…' : DASH
  const n = snap.liveEvents.length
  return n > MAX_LIVE_EVENTS_SHOWN ? `${MAX_LIVE_EVENTS_SHOWN} of ${n} shown` : `${n} shown`
}

export function captureInfoLines(snap: DataInspectorSnapshot | null): [string, string][] {
  const c = snap?.capture
  return [
    ['Listener', c?.listenerStarted ? 'Armed' : 'Not started'],
    ['Capture', c?.listening ? 'Active' : 'Off'],
    ['Tracking', c?.trackingPaused ? 'Paused' : 'On'],
    ['Accessibility', c?.accessibilityGranted ? 'Granted' : 'Not granted'],
    ['Buffer events', c ? String(c.bufferEventCount) : DASH],
    ['Buffer window', c ? `${c.retainSeconds}s` : DASH],
  ]
}
