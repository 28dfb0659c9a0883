// The popover's Today card: today's load gauge and trend, derived the same way as
// the dashboard's day view from the shared data bundle and masked as the dashboard
// masks it, so no score shows before an estimate exists; the whole card opens the
// dashboard.
import { useMemo } from 'react'
import { Card } from '@/components/ui/card'
import { focusRing } from '@/components/ui/focusRing'
import { localDayKey } from '@/dashboard/days'
import { LoadGauge } from '@/dashboard/LoadGauge'
import { isFiniteNumber, loadBandOf } from '@/dashboard/loadScore'
import { DashboardPresentation, historyForMode } from '@/dashboard/presentation'
import { useDashboardView } from '@/dashboard/useDashboardView'
import { loadBandTextColors } from '@/design/tokens'
import { cn } from '@/lib/cn'
import { todayChip } from './todayChip'
import { TodayTrend } from './TodayTrend'

export function TodayWidget({ onOpen }: { onOpen: () => void }) {
  const { bundle, view: derived, storeFuelValue } = useDashboardView('day', localDayKey())
  const fuelLevel = bundle.state?.fuelValue ?? storeFuelValue
  const presentation = DashboardPresentation(derived.readiness, fuelLevel)
  const disabled = presentation.mode !== 'active'
  // Before baselines exist every minute carries a placeholder score: outside the
  // active mode the card shows the history as the dashboard does, without scores.
  const history = useMemo(
    () => historyForMode(bundle.history, presentation.mode),
    [bundle.history, presentation.mode],
  )

  const score = history.summary.loadScore
  const scoreBand = isFiniteNumber(score) ? loadBandOf(score) : null
  const chip = todayChip({
    accessibility: derived.accessibility,
    mode: presentation.mode,
    readiness: derived.readiness.kind,
    scoreBand,
    presentationBand: presentation.loadBand,
  })

  // The card opens the dashboard wherever it is pressed: one plain button lies over
  // all of it, so the heading, the chip and both images stay what they are for
  // assistive technology, outside the button.
  return (
    <Card className="relative grid h-[10.25rem] w-[24rem] grid-cols-[10.75rem_minmax(0,1fr)] gap-[0.875rem] px-4 py-3">
      <div className="flex min-w-0 flex-col">
        <div className="flex items-center justify-between gap-2">
          {/* Where the keyboard focus goes when the popover opens. */}
          <h1 tabIndex={-1} className="font-mono text-micro uppercase text-ink-mid outline-none">
            Today
          </h1>
          <p
            data-testid="today-chip"
            data-band={chip.band ?? undefined}
            style={chip.band ? { color: loadBandTextColors[chip.band] } : undefined}
            className={cn(
              'truncate rounded-pill px-2 py-[2px] text-[10px] font-semibold',
              chip.band ? 'bg-surface-input' : 'bg-accent-soft text-ink-mid',
            )}
          >
            {chip.text}
          </p>
        </div>
        <LoadGauge
          score={isFiniteNumber(score) ? score : null}
          size="widget"
          ariaLabel="Today load gauge"
          className="mt-2"
        />
      </div>
      <TodayTrend history={history} disabled={disabled} />
      <button
        type="button"
        onClick={onOpen}
        className={cn('absolute -inset-px rounded-xl', focusRing)}
      >
        <span className="sr-only">Open Brimcast dashboard to Today</span>
      </button>
    </Card>
  )
}
