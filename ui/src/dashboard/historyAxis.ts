// The history card's axis, the lookup that bins timeline minutes into its slots,
// and the chart points with one series per load band.
import { loadBandOf, isFiniteNumber } from './loadScore'
import type { CognitiveLoadHistoryPointDto, HistoryRange } from './records'

export interface HistoryAxisPoint {
  key: string
  index: number
  timestampUtc: number
  label: string
  tickLabel: string
  isFuture: boolean
}

export interface HistoryAxis {
  range: HistoryRange
  points: HistoryAxisPoint[]
  tickKeys: string[]
}

const dayTicks: Record<number, string> = { 0: '12 AM', 24: '6 AM', 48: '12 PM', 72: '6 PM' }

function tickLabelOf(range: HistoryRange, p: CognitiveLoadHistoryPointDto, last: number): string {
  if (range === 'week') return p.localLabel
  if (range === 'month') return p.dateLabel
  if (p.index === last) return '12 AM'
  return dayTicks[p.index] ?? ''
}

function carriesTick(range: HistoryRange, index: number, last: number): boolean {
  if (range === 'week') return true
  if (range === 'month') return index % 7 === 0
  return index in dayTicks || index === last
}

export function buildHistoryAxis(
  range: HistoryRange,
  points: readonly CognitiveLoadHistoryPointDto[],
): HistoryAxis {
  const last = points.length > 0 ? points[points.length - 1]!.index : -1
  return {
    range,
    points: points.map((p) => ({
      key: p.key,
      index: p.index,
      timestampUtc: p.timestampUtc,
      label: p.tooltipTitle,
      tickLabel: tickLabelOf(range, p, last),
      isFuture: p.isFuture,
    })),
    tickKeys: points.filter((p) => carriesTick(range, p.index, last)).map((p) => p.key),
  }
}

/** The slot a timestamp falls into, or -1 outside the axis. Binary search. */
export function findHistorySlot(timestamp: number, axis: HistoryAxis): number {
  const pts = axis.points
  const n = pts.length
  if (n === 0 || !Number.isFinite(timestamp)) return -1
  const step = axis.range === 'day' ? 900 : 86_400
  const lastWidth = n >= 2 ? Math.max(1, pts[n - 1]!.timestampUtc - pts[n - 2]!.timestampUtc) : step
  if (timestamp < pts[0]!.timestampUtc || timestamp >= pts[n - 1]!.timestampUtc + lastWidth) {
    return -1
  }
  let lo = 0
  let hi = n - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (pts[mid]!.timestampUtc <= timestamp) lo = mid
    else hi = mid - 1
  }
  return lo
}

export interface HistoryChartPoint extends CognitiveLoadHistoryPointDto {
  score: number | null
  tickLabel: string
  lowScore: number | null
  mediumScore: number | null
  highScore: number | null
}

const seriesOfBand = { Low: 'lowScore', Medium: 'mediumScore', High: 'highScore' } as const

export function buildHistoryChartData(
  points: readonly CognitiveLoadHistoryPointDto[],
  axis: HistoryAxis,
  disabled: boolean,
): HistoryChartPoint[] {
  const ticks = new Map(axis.points.map((p) => [p.key, p.tickLabel]))
  const chart: HistoryChartPoint[] = points.map((p) => ({
    ...p,
    score: disabled || !isFiniteNumber(p.loadScore) ? null : p.loadScore,
    tickLabel: ticks.get(p.key) ?? '',
    lowScore: null,
    mediumScore: null,
    highScore: null,
  }))
  // Each segment between two scored neighbours takes the band of their mean; a
  // point where two bands meet carries its score in both series.
  for (let i = 0; i + 1 < chart.length; i++) {
    const a = chart[i]!
    const b = chart[i + 1]!
    if (a.score === null || b.score === null) continue
    const series = seriesOfBand[loadBandOf((a.score + b.score) / 2)]
    a[series] = a.score
    b[series] = b.score
  }
  return chart
}
