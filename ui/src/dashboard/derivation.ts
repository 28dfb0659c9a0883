// The dashboard's stage from a loaded bundle and the store: journey day, lock and
// pause flags, the timeline as shown and the readiness built from them. The tray
// popover's Today card derives its stage the same way.
import type { DashboardDataBundle } from './dataBundle'
import { buildReadiness, hasLowConfidence, type Readiness } from './readiness'
import type { DashboardTimelineDto } from './records'

export interface DerivationStore {
  journeyDay: number
  gaugeState: 'locked' | 'active'
  bannerAccessibility: boolean
  trackingPaused: boolean
}

export interface DashboardDerivation {
  journeyDay: number
  gaugeState: 'locked' | 'active'
  accessibility: boolean
  paused: boolean
  pauseReason: 'permission' | 'tracking' | null
  dayNum: number
  locked: boolean
  timeline: DashboardTimelineDto
  lowConfidence: boolean
  readiness: Readiness
}

export function deriveDashboard(
  bundle: DashboardDataBundle,
  store: DerivationStore,
): DashboardDerivation {
  const state = bundle.state
  const journeyDay =
    state && Number.isFinite(state.journeyDay) ? state.journeyDay : store.journeyDay
  const gaugeState: 'locked' | 'active' = state
    ? state.gaugeLocked
      ? 'locked'
      : 'active'
    : store.gaugeState
  const accessibility = bundle.banners?.bannerAccessibility ?? store.bannerAccessibility
  const trackingPaused = bundle.banners?.trackingPaused ?? store.trackingPaused
  const dayNum = Math.max(1, (Number.isFinite(journeyDay) ? journeyDay : 0) + 1)
  const locked = gaugeState === 'locked' || accessibility
  const paused = accessibility || trackingPaused
  const pauseReason = accessibility ? 'permission' : trackingPaused ? 'tracking' : null
  const points = Array.isArray(bundle.timeline.points) ? bundle.timeline.points : []
  const timeline = locked ? { ...bundle.timeline, points: [] } : { ...bundle.timeline, points }
  const lowConfidence = !locked && hasLowConfidence(timeline.points)
  const readiness = buildReadiness({
    locked,
    paused,
    pauseReason,
    dayNum,
    timelinePointCount: timeline.points.length,
    lowConfidence,
  })
  return {
    journeyDay,
    gaugeState,
    accessibility,
    paused,
    pauseReason,
    dayNum,
    locked,
    timeline,
    lowConfidence,
    readiness,
  }
}
