// The drivers: how each scored keyboard signal moved from the user's own baseline,
// binned into the history card's slots, with the texts and colours of the card.
import { vitalUnits } from '@/bridge/normalize'
import { designTokens } from '@/design/tokens'
import { findHistorySlot, type HistoryAxis } from './historyAxis'
import { isFiniteNumber, roundHalfUp } from './loadScore'
import type { PresentationMode } from './presentation'
import type { HistoryRange, TimelineMetricDto, TimelinePointDto } from './records'

export { vitalUnits }

export type ScoredMetricKey = 'correctionRate' | 'typingRhythm' | 'typingSpeed'

export interface ScoredMetric {
  key: ScoredMetricKey
  title: string
  unit: string
  detail: string
  higherIsWorse: boolean
  sourceSignal: string
  role: 'scoredKeyboard'
}

export const scoredMetrics: readonly ScoredMetric[] = [
  {
    key: 'correctionRate',
    title: 'Correction rate',
    unit: '%',
    detail: 'Backspace rhythm',
    higherIsWorse: true,
    sourceSignal: 'backspace_rate',
    role: 'scoredKeyboard',
  },
  {
    key: 'typingRhythm',
    title: 'Typing rhythm',
    unit: 'CV',
    detail: 'Rhythm irregularity',
    higherIsWorse: true,
    sourceSignal: 'cv_iki',
    role: 'scoredKeyboard',
  },
  {
    key: 'typingSpeed',
    title: 'Typing speed',
    unit: 'cpm',
    detail: 'Derived from median IKI',
    higherIsWorse: false,
    sourceSignal: 'median_iki',
    role: 'scoredKeyboard',
  },
]

export const driverEducation: Readonly<
  Record<ScoredMetricKey, { measure: string; impact: string; privacy: string }>
> = {
  correctionRate: {
    measure:
      'Measures how often typing needs repair, mostly from correction and backspace patterns.',
    impact:
      'Higher than your usual correction rate can nudge the estimate up; lower usually nudges it down.',
    privacy: 'Brimcast counts timing patterns, not typed content.',
  },
  typingRhythm: {
    measure: 'Measures how even or uneven the timing is between key presses.',
    impact:
      'More uneven timing often nudges the estimate up; steadier rhythm usually nudges it down.',
    privacy: 'Uneven rhythm can come from interruptions, hesitation, or deliberate pauses.',
  },
  typingSpeed: {
    measure: 'Measures typing pace from median IKI, the typical time gap between key presses.',
    impact:
      'Brimcast treats slower-than-usual pace as context that can raise the estimate, and faster-than-usual pace as context that can ease it.',
    privacy: 'Speed is context, not proof: slow typing can also mean careful work.',
  },
}

export interface DriverSlot {
  key: string
  label: string
  tickLabel: string
  timestampUtc: number
  value: number | null
  valueLabel: string | null
  baselineLabel: string | null
  weeklyAverage: number | null
  count: number
  isFuture: boolean
}

export interface DriverRowModel extends ScoredMetric {
  points: DriverSlot[]
  tickKeys: string[]
  latestDeltaLabel: string
  latestValueLabel: string
}

export type DriverValence = 'strain' | 'supportive' | 'neutral' | 'locked'

export interface DriverMetric {
  key: ScoredMetricKey
  deltaPct: number | null
  valence: DriverValence
  impactLabel: string
}

export function formatDeltaLabel(v: unknown): string {
  if (!isFiniteNumber(v)) return 'No baseline yet'
  if (Math.abs(v) < 0.5) return 'Near typical'
  const whole = Math.round(v)
  return `${whole > 0 ? '+' : ''}${whole}% vs typical`
}

export function formatMetricValue(v: unknown, unit: string): string {
  if (!isFiniteNumber(v)) return 'No value'
  const decimals = unit === 'CV' ? 2 : unit === '%' ? 1 : 0
  return `${roundHalfUp(v, decimals).toFixed(decimals)} ${unit}`
}

const mean = (xs: readonly number[]) => xs.reduce((s, x) => s + x, 0) / xs.length

function metricOf(p: TimelinePointDto, key: ScoredMetricKey): TimelineMetricDto | null {
  const m = (p as unknown as Record<string, unknown>)[key]
  return m && typeof m === 'object' ? (m as TimelineMetricDto) : null
}

export function buildDriverRows(
  axis: HistoryAxis,
  timelinePoints: readonly TimelinePointDto[],
): DriverRowModel[] {
  return scoredMetrics.map((metric) => {
    const totals = axis.points.map(() => ({ delta: 0, n: 0, value: 0, nv: 0, base: 0, nb: 0 }))
    for (const p of timelinePoints) {
      const m = metricOf(p, metric.key)
      if (!m || !isFiniteNumber(m.deltaPct)) continue
      const slot = findHistorySlot(p.minuteStartUtc, axis)
      if (slot < 0) continue
      const t = totals[slot]!
      t.delta += m.deltaPct
      t.n++
      if (isFiniteNumber(m.value)) {
        t.value += m.value
        t.nv++
      }
      if (isFiniteNumber(m.baseline)) {
        t.base += m.baseline
        t.nb++
      }
    }
    const slots: DriverSlot[] = axis.points.map((a, i) => {
      const t = totals[i]!
      return {
        key: a.key,
        label: a.label,
        tickLabel: a.tickLabel,
        timestampUtc: a.timestampUtc,
        value: t.n > 0 ? roundHalfUp(t.delta / t.n, 1) : null,
        valueLabel: t.nv > 0 ? formatMetricValue(t.value / t.nv, metric.unit) : null,
        baselineLabel: t.nb > 0 ? formatMetricValue(t.base / t.nb, metric.unit) : null,
        weeklyAverage: null,
        count: t.n,
        isFuture: a.isFuture,
      }
    })
    if (axis.range === 'month') {
      slots.forEach((s, n) => {
        if (s.value === null) return
        const window = slots
          .slice(Math.max(0, n - 6), n + 1)
          .flatMap((w) => (w.value === null ? [] : [w.value]))
        s.weeklyAverage = roundHalfUp(mean(window), 1)
      })
    }
    const latest = [...timelinePoints]
      .reverse()
      .map((p) => metricOf(p, metric.key))
      .find((m) => m !== null && isFiniteNumber(m.deltaPct))
    return {
      ...metric,
      points: slots,
      tickKeys: axis.tickKeys,
      latestDeltaLabel: formatDeltaLabel(latest?.deltaPct),
      latestValueLabel: formatMetricValue(latest?.value, metric.unit),
    }
  })
}

const impactLabels: Record<DriverValence, string> = {
  strain: 'Raises estimate',
  supportive: 'Eases estimate',
  locked: 'Learning',
  neutral: 'Near baseline',
}

export function buildDriverMetrics(
  range: HistoryRange,
  timelinePoints: readonly TimelinePointDto[] | null | undefined,
  rows: readonly DriverRowModel[],
  mode: PresentationMode,
): DriverMetric[] {
  const points = mode === 'active' ? (timelinePoints ?? []) : []
  const latest = points.length > 0 ? points[points.length - 1]! : null
  return scoredMetrics.map((metric) => {
    const row = rows.find((r) => r.key === metric.key)
    const values = (row?.points ?? []).flatMap((s) => (s.value === null ? [] : [s.value]))
    let deltaPct: number | null
    if (range === 'day') {
      const d = latest ? metricOf(latest, metric.key)?.deltaPct : null
      deltaPct = isFiniteNumber(d) ? d : null
    } else {
      deltaPct = values.length > 0 ? roundHalfUp(mean(values), 1) : null
    }
    let valence: DriverValence
    if (mode !== 'active' || (latest === null && values.length === 0)) valence = 'locked'
    else if (deltaPct === null || Math.abs(deltaPct) < 0.5) valence = 'neutral'
    else valence = deltaPct > 0 === metric.higherIsWorse ? 'strain' : 'supportive'
    return { key: metric.key, deltaPct, valence, impactLabel: impactLabels[valence] }
  })
}

/** A symmetric domain of at least ±10, in steps of 5. */
export function driverAxisDomain(
  points: readonly Pick<DriverSlot, 'value' | 'weeklyAverage'>[],
): [number, number] {
  let largest = 0
  for (const p of points) {
    for (const v of [p.value, p.weeklyAverage]) {
      if (isFiniteNumber(v)) largest = Math.max(largest, Math.abs(v))
    }
  }
  const n = Math.max(10, Math.ceil(largest / 5) * 5)
  return [-n, n]
}

export function driverBarColor(value: number | null | undefined, higherIsWorse: boolean): string {
  if (!isFiniteNumber(value)) return 'transparent'
  if (Math.abs(value) < 0.5) return designTokens.color.inkDim
  return value > 0 === higherIsWorse ? designTokens.color.warning : designTokens.color.success
}

export function driversCardText(range: HistoryRange): { title: string; body: string } {
  switch (range) {
    case 'week':
      return {
        title: 'What shaped the week',
        body: 'Daily bars show how each keyboard signal moved from your usual rhythm. Zero is typical for you.',
      }
    case 'month':
      return {
        title: 'What shaped the month',
        body: 'Daily bars show baseline-relative movement; the quiet line smooths the month into a weekly average.',
      }
    default:
      return {
        title: 'What shaped today',
        body: '15-minute buckets show what changed from your own typical rhythm. Zero is typical for you.',
      }
  }
}
