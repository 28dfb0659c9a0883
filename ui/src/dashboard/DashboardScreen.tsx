// The main window's home screen: the status banner and the dashboard body, fed by
// the data bundle of the chosen range and day.
import { useCallback, useState } from 'react'
import { trackEvent } from '@/analytics/client'
import { PageStack } from '@/components/ui/stacks'
import { useStore } from '@/store'
import { BannerPlace } from './BannerPlace'
import { DashboardBanners } from './DashboardBanners'
import { DashboardBody } from './DashboardBody'
import { clampDayToToday, localDayKey, shiftSelectedDay } from './days'
import type { HistoryRange } from './records'
import { useDashboardView } from './useDashboardView'
import { useLiveViewAcrossScenarios } from './useLiveViewAcrossScenarios'

export function DashboardScreen() {
  const openRawLog = useStore((s) => s.openRawLog)

  const [range, setRange] = useState<HistoryRange>('day')
  const [selectedDay, setSelectedDay] = useState(() => localDayKey())
  useLiveViewAcrossScenarios({ range, selectedDay }, (live) => {
    setRange(live.range)
    setSelectedDay(live.selectedDay)
  })
  const { bundle, view } = useDashboardView(range, selectedDay)

  // Stable handlers: with an unchanged bundle the body below is not drawn again.
  const onRangeChange = useCallback((r: HistoryRange) => {
    setRange(r)
    trackEvent('history_range_changed', { range: r })
    setSelectedDay((d) => clampDayToToday(d))
  }, [])
  const onShiftSelectedDay = useCallback(
    (step: -1 | 1) => setSelectedDay((d) => shiftSelectedDay(d, range, step)),
    [range],
  )
  const onReadinessAction = useCallback(() => openRawLog(), [openRawLog])

  return (
    // Wider than the window, it scrolls with the frame's content region, whose scroll
    // bars stay at the window's edges (one of its own would sit below the fold).
    <PageStack data-screen="dashboard" className="min-h-full p-6">
      <BannerPlace>
        <DashboardBanners override={bundle.banners} />
      </BannerPlace>
      <DashboardBody
        range={range}
        onRangeChange={onRangeChange}
        onShiftSelectedDay={onShiftSelectedDay}
        history={bundle.history}
        timeline={view.timeline}
        readiness={view.readiness}
        onReadinessAction={onReadinessAction}
      />
    </PageStack>
  )
}
