// Snapshots shaped like the native replies, for the inspector's tests and the
// stand-in bridge.
import type { DataInspectorSnapshot } from '../bridge/types'

export function snapshotWith({
  events = 0,
  minutes = 0,
  scores = 0,
}: { events?: number; minutes?: number; scores?: number } = {}): DataInspectorSnapshot {
  return {
    capturedAtLocal: 'Jun 13, 2026 6:00:00 PM',
    capture: {
      listening: false,
      listenerStarted: false,
      bufferEventCount: events,
      retainSeconds: 120,
      trackingPaused: false,
      accessibilityGranted: false,
    },
    bufferCounts: {
      total: events,
      keyDown: events,
      keyUp: 0,
      mouseMove: 0,
      mouseDown: 0,
      mouseUp: 0,
      wheel: 0,
    },
    liveEvents: Array.from({ length: events }, (_, i) => ({
      localTime: 'Jun 13, 2026 6:00:00 PM',
      secondsAgo: `${(i / 10).toFixed(1)}s ago`,
      kind: 'Key down',
      detail: `key_id ${events - i}`,
    })),
    featureMinutes: Array.from({ length: minutes }, (_, i) => ({
      minuteLocal: `Jun 13, 2026 5:${String(59 - i).padStart(2, '0')}:00 PM`,
      active: 'Yes',
      correctionRate: '0.042',
      medianIki: '180000',
      typingRhythm: '0.412',
      cursorSmoothness: '2.500',
      clickPrecision: '0.100',
      idleRatio: '0.750',
    })),
    fuelScores: Array.from({ length: scores }, (_, i) => ({
      minuteLocal: `Jun 13, 2026 5:${String(59 - i).padStart(2, '0')}:00 PM`,
      fuelScore: '1.5 / 3.0',
      fuelRaw: '48.3',
      fuelSmoothed: '50.0',
      confidence: '97%',
      vsYourNormal: '+0.00 vs normal',
    })),
  }
}
