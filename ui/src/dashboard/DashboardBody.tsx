// The dashboard under its banner: the history card (with the path-to-value panel
// while there is something to explain) and, once an estimate exists, the drivers.
import { memo, useMemo } from 'react'
import { CognitiveLoadHistoryCard } from './CognitiveLoadHistoryCard'
import { buildDriverMetrics, buildDriverRows, driversCardText } from './drivers'
import { DriversCard } from './DriversCard'
import { buildHistoryAxis } from './historyAxis'
import { PathToValuePanel } from './PathToValuePanel'
import { DashboardPresentation, historyForMode } from './presentation'
import type { Readiness, ReadinessAction } from './readiness'
import type { CognitiveLoadHistoryDto, DashboardTimelineDto, HistoryRange } from './records'

export interface DashboardBodyProps {
  range: HistoryRange
  onRangeChange(range: HistoryRange): void
  onShiftSelectedDay(step: -1 | 1): void
  history: CognitiveLoadHistoryDto
  timeline: DashboardTimelineDto
  readiness: Readiness
  onReadinessAction(action: ReadinessAction): void
}

// Drawn again only when a property changes: the dashboard's minute updates mostly
// bring equal data (kept as the same objects).
export const DashboardBody = memo(function DashboardBody({
  range,
  onRangeChange,
  onShiftSelectedDay,
  history,
  timeline,
  readiness,
  onReadinessAction,
}: DashboardBodyProps) {
  // The body reads only the mode and the empty text; the band is the gauge's business.
  const presentation = DashboardPresentation(readiness, undefined)
  const active = presentation.mode === 'active'
  const shown = useMemo(
    () => historyForMode(history, presentation.mode),
    [history, presentation.mode],
  )
  const axis = useMemo(() => buildHistoryAxis(range, shown.points), [range, shown.points])
  const rows = useMemo(
    () => (active ? buildDriverRows(axis, timeline.points) : []),
    [active, axis, timeline.points],
  )
  const metrics = useMemo(
    () => buildDriverMetrics(range, active ? timeline.points : null, rows, presentation.mode),
    [range, active, timeline.points, rows, presentation.mode],
  )
  const text = driversCardText(range)
  const disabled = presentation.mode === 'learning' || presentation.mode === 'paused'
  return (
    <section
      className="mx-auto flex w-full min-w-[60rem] max-w-[76rem] flex-col gap-5"
      data-presentation={presentation.mode}
      data-readiness={readiness.kind}
    >
      <CognitiveLoadHistoryCard
        range={range}
        onRangeChange={onRangeChange}
        onShiftSelectedDay={onShiftSelectedDay}
        history={shown}
        axis={axis}
        disabled={disabled}
        emptyCopy={presentation.periodEmptyCopy}
        notice={
          readiness.pathToValue ? (
            <PathToValuePanel path={readiness.pathToValue} onAction={onReadinessAction} />
          ) : null
        }
      />
      {active && (
        <DriversCard
          title={text.title}
          body={text.body}
          rows={rows}
          metrics={metrics}
          range={range}
          emptyCopy={presentation.periodEmptyCopy}
        />
      )}
    </section>
  )
})
