// The data bundle of a range and day and the stage derived from it, both read
// against the store: what the dashboard screen and the tray popover's Today card
// render from.
import { useMemo } from 'react'
import { useStore } from '@/store'
import { deriveDashboard } from './derivation'
import type { HistoryRange } from './records'
import { useDashboardDataBundle } from './useDashboardDataBundle'

export function useDashboardView(range: HistoryRange, selectedDay: string) {
  const journeyDay = useStore((s) => s.journeyDay)
  const gaugeState = useStore((s) => s.gaugeState)
  const fuelValue = useStore((s) => s.fuelValue)
  const dashboardState = useStore((s) => s.dashboardState)
  const dashboardRevision = useStore((s) => s.dashboardRevision)
  const vitals = useStore((s) => s.vitals)
  const bannerAccessibility = useStore((s) => s.bannerAccessibility)
  const trackingPaused = useStore((s) => s.trackingPaused)

  const bundle = useDashboardDataBundle({
    range,
    selectedDay,
    dashboardRevision,
    liveState: dashboardState,
    fallback: { vitals, fuelValue, locked: gaugeState === 'locked' || bannerAccessibility },
  })
  // Derived once per bundle and flags, so an unchanged bundle hands the screen the
  // same view and nothing below it is drawn again.
  const view = useMemo(
    () => deriveDashboard(bundle, { journeyDay, gaugeState, bannerAccessibility, trackingPaused }),
    [bundle, journeyDay, gaugeState, bannerAccessibility, trackingPaused],
  )
  return { bundle, view, storeFuelValue: fuelValue }
}
