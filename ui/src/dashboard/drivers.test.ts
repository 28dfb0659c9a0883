import { designTokens } from '@/design/tokens'
import {
  buildDriverMetrics,
  buildDriverRows,
  driverAxisDomain,
  driverBarColor,
  formatDeltaLabel,
  formatMetricValue,
} from './drivers'
import { buildHistoryAxis } from './historyAxis'
import type { TimelineMetricDto, TimelinePointDto } from './records'
import { scenarioGenerator } from './scenarioGenerator'

const history = scenarioGenerator('day14-balanced')!.histories
const monthAxis = buildHistoryAxis('month', history.month.points)
const dayAxis = buildHistoryAxis('day', history.day.points)
const june1 = monthAxis.points[0]!.timestampUtc

const m = (
  deltaPct: number | null,
  value: number | null = 5,
  baseline: number | null = 4,
): TimelineMetricDto => ({
  value,
  baseline,
  deltaPct,
})
const minute = (t: number, correction: TimelineMetricDto, speed = m(0)): TimelinePointDto => ({
  minuteStartUtc: t,
  localLabel: '',
  correctionRate: correction,
  typingRhythm: m(null),
  typingSpeed: speed,
  gaugeFuel: 4,
  confidence: 1,
})

describe('text helpers', () => {
  it.each([
    [12.3, '+12% vs typical'],
    [-8, '-8% vs typical'],
    [0.4, 'Near typical'],
    [-0.49, 'Near typical'],
    [0.5, '+1% vs typical'],
    [null, 'No baseline yet'],
    [Number.NaN, 'No baseline yet'],
  ])('delta %s reads "%s"', (v, text) => expect(formatDeltaLabel(v)).toBe(text))

  it.each([
    [0.617, 'CV', '0.62 CV'],
    [4.75, '%', '4.8 %'],
    [241.6, 'cpm', '242 cpm'],
    [undefined, 'cpm', 'No value'],
    [Number.POSITIVE_INFINITY, '%', 'No value'],
  ])('value %s %s reads "%s"', (v, unit, text) => expect(formatMetricValue(v, unit)).toBe(text))
})

describe('bars and axis', () => {
  const c = designTokens.color
  it.each([
    [null, true, 'transparent'],
    [0.4, true, c.inkDim],
    [12.3, true, c.warning], // more corrections raise the estimate
    [12.3, false, c.success], // faster typing eases it
    [-12.3, false, c.warning],
  ])('value %s (higher is worse: %s) is %s', (v, worse, colour) => {
    expect(driverBarColor(v, worse)).toBe(colour)
  })

  it.each([
    [
      [3, -17],
      [-20, 20],
    ],
    [
      [4, -4, null],
      [-10, 10],
    ],
    [[], [-10, 10]],
    [[25], [-25, 25]],
  ])('values %o give the domain %o', (values, domain) => {
    expect(driverAxisDomain(values.map((value) => ({ value, weeklyAverage: null })))).toEqual(
      domain,
    )
  })

  it('counts the weekly line in the domain', () => {
    expect(driverAxisDomain([{ value: 2, weeklyAverage: -11 }])).toEqual([-15, 15])
  })
})

describe('buildDriverRows', () => {
  it('averages the minutes of each slot and skips what has no delta or no slot', () => {
    const rows = buildDriverRows(dayAxis, [
      minute(dayAxis.points[36]!.timestampUtc, m(10, 5, 4)),
      minute(dayAxis.points[36]!.timestampUtc + 600, m(15, 6, 4)),
      minute(dayAxis.points[37]!.timestampUtc, m(null, 9, 4)), // no delta: skipped
      minute(dayAxis.points[0]!.timestampUtc - 60, m(80)), // before the day: skipped
      minute(dayAxis.points[40]!.timestampUtc, m(-3.25, null, null)),
    ])
    const correction = rows[0]!
    expect(rows.map((r) => r.key)).toEqual(['correctionRate', 'typingRhythm', 'typingSpeed'])
    expect(correction.points[36]).toMatchObject({
      value: 12.5,
      count: 2,
      valueLabel: '5.5 %',
      baselineLabel: '4.0 %',
    })
    expect(correction.points[37]).toMatchObject({ value: null, count: 0, valueLabel: null })
    expect(correction.points[40]).toMatchObject({
      value: -3.2,
      valueLabel: null,
      baselineLabel: null,
    })
    expect(correction.latestDeltaLabel).toBe('-3% vs typical')
    expect(correction.latestValueLabel).toBe('No value')
    // No rhythm minute has a delta.
    expect(rows[1]!.points.every((p) => p.value === null)).toBe(true)
    expect([rows[1]!.latestDeltaLabel, rows[1]!.latestValueLabel]).toEqual([
      'No baseline yet',
      'No value',
    ])
  })

  it('adds a trailing weekly average to a month', () => {
    const rows = buildDriverRows(monthAxis, [
      minute(june1 + 3600, m(6)),
      minute(june1 + 9 * 86_400 + 3600, m(-2)),
      minute(june1 + 12 * 86_400 + 3600, m(4)),
    ])
    const pts = rows[0]!.points
    expect(pts[0]!.weeklyAverage).toBe(6)
    expect(pts[9]!.weeklyAverage).toBe(-2) // slots 3–9: only slot 9 has a value
    expect(pts[12]!.weeklyAverage).toBe(1)
    expect(pts[10]!.weeklyAverage).toBeNull()
    expect(buildDriverRows(dayAxis, [])[0]!.points.every((p) => p.weeklyAverage === null)).toBe(
      true,
    )
  })
})

describe('buildDriverMetrics', () => {
  const at = (i: number) => monthAxis.points[i]!.timestampUtc + 60
  const points = [minute(at(1), m(30), m(20)), minute(at(2), m(-10), m(0.2))]
  const rows = buildDriverRows(monthAxis, points)

  it('takes the latest minute for a day and the mean of the slots otherwise', () => {
    const day = buildDriverMetrics('day', points, rows, 'active')
    expect(day.map((d) => [d.key, d.deltaPct, d.valence, d.impactLabel])).toEqual([
      ['correctionRate', -10, 'supportive', 'Eases estimate'],
      ['typingRhythm', null, 'neutral', 'Near baseline'],
      ['typingSpeed', 0.2, 'neutral', 'Near baseline'],
    ])
    const month = buildDriverMetrics('month', points, rows, 'active')
    expect(month.map((d) => [d.deltaPct, d.valence])).toEqual([
      [10, 'strain'],
      [null, 'neutral'],
      [10.1, 'supportive'],
    ])
  })

  it('is locked outside the active mode or without any data', () => {
    expect(
      buildDriverMetrics('day', points, rows, 'learning').every((d) => d.valence === 'locked'),
    ).toBe(true)
    const empty = buildDriverMetrics('week', [], buildDriverRows(monthAxis, []), 'active')
    expect(empty.map((d) => d.impactLabel)).toEqual(['Learning', 'Learning', 'Learning'])
  })
})
