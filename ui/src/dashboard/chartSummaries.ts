// The short text a chart is described by for assistive technology: the range it
// shows and its latest value, which the picture alone gives only to the eye.
import type { HistoryChartPoint } from './historyAxis'
import { formatLoadScore, loadBandOf } from './loadScore'
import type { HistoryRange } from './records'

const rangeViews: Record<HistoryRange, string> = {
  day: 'Day view',
  week: 'Week view',
  month: 'Month view',
}

/** "Latest 1.5 Medium (9:15 AM)" for the last point the chart draws a score for; null without one. */
export function latestLoadText(range: HistoryRange, points: readonly HistoryChartPoint[]) {
  for (let i = points.length - 1; i >= 0; i--) {
    const p = points[i]!
    if (p.score === null) continue
    const when = range === 'day' ? p.localLabel : p.tooltipTitle
    const score = `Latest ${formatLoadScore(p.score)} ${p.band ?? loadBandOf(p.score)}`
    return when ? `${score} (${when}).` : `${score}.`
  }
  return null
}

/** The history chart's summary: its range and period, then its latest score or `emptyText`. */
export function historyChartSummary(
  range: HistoryRange,
  periodLabel: string,
  points: readonly HistoryChartPoint[],
  emptyText: string,
): string {
  return `${rangeViews[range]}, ${periodLabel}. ${latestLoadText(range, points) ?? emptyText}`
}

/** A driver chart's summary: its range, then the latest movement and value. */
export function driverChartSummary(
  range: HistoryRange,
  latestDeltaLabel: string,
  latestValueLabel: string,
): string {
  return `${rangeViews[range]}. Latest ${latestDeltaLabel}, ${latestValueLabel}.`
}
