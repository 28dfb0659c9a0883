import { scenarioCatalog, LIVE_DATA_ID } from './scenarioCatalog'
import { scenarioGenerator, type ScenarioData } from './scenarioGenerator'

const gen = (id: string): ScenarioData => {
  const d = scenarioGenerator(id)
  if (!d) throw new Error(`no scenario ${id}`)
  return d
}
const scoredIndexes = (d: ScenarioData, range: 'day' | 'week' | 'month') =>
  d.histories[range].points.filter((p) => p.loadScore !== null).map((p) => p.index)
const allIds = scenarioCatalog
  .flatMap((g) => g.choices.map((c) => c.id))
  .filter((id) => id !== LIVE_DATA_ID)

describe('scenarioGenerator', () => {
  it('knows the 21 scenarios and nothing else', () => {
    expect(allIds).toHaveLength(21)
    expect(allIds.every((id) => scenarioGenerator(id) !== null)).toBe(true)
    expect(scenarioGenerator(LIVE_DATA_ID)).toBeNull()
    expect(scenarioGenerator('day99')).toBeNull()
  })

  it('day0-empty: nothing scored, gauge locked, chart empty, never synced', () => {
    const d = gen('day0-empty')
    for (const r of ['day', 'week', 'month'] as const) expect(scoredIndexes(d, r)).toEqual([])
    expect(d.histories.day.summary).toEqual({
      loadScore: null,
      band: null,
      subLabel: 'No active data for this period.',
      evidenceLabel: 'No active data',
    })
    expect([d.state.gaugeLocked, d.state.chartEmpty, d.state.syncStatus]).toEqual([
      true,
      true,
      'never',
    ])
    expect(d.state.lastSyncSuccessAtUtc).toBeNull()
  })

  it('day14-balanced: slots 32–72 scored, 73–95 future, last update at 6:00 PM', () => {
    const d = gen('day14-balanced')
    const day = d.histories.day
    expect(scoredIndexes(d, 'day')).toEqual(Array.from({ length: 41 }, (_, i) => 32 + i))
    expect(day.points.filter((p) => p.isFuture).map((p) => p.index)).toEqual(
      Array.from({ length: 23 }, (_, i) => 73 + i),
    )
    expect(day.summary.subLabel).toBe('Last updated 6:00 PM')
    expect(day.summary.evidenceLabel).toBe('Strong evidence')
    expect(day.points[40]).toMatchObject({
      key: '2026-06-13-40',
      localLabel: '10:00 AM',
      tooltipTitle: '10:00 AM',
      dateLabel: 'Jun 13',
      tooltipContext: '15-min average',
    })
    expect(day.points[0]!.localLabel).toBe('12:00 AM')
    expect(day.points[48]!.localLabel).toBe('12:00 PM')
    expect(day.periodLabel).toBe('Today, Jun 13')
    expect(d.histories.week.periodLabel).toBe('Jun 8-14')
    expect(d.histories.month.periodLabel).toBe('June 2026')
    expect(d.histories.month.points).toHaveLength(30)
    expect(d.histories.week.points.map((p) => p.localLabel)).toEqual([
      'Mon',
      'Tue',
      'Wed',
      'Thu',
      'Fri',
      'Sat',
      'Sun',
    ])
    expect(d.histories.week.points[5]).toMatchObject({
      key: '2026-06-13',
      tooltipTitle: 'Sat, Jun 13',
      isFuture: false,
    })
    expect(d.histories.week.points[6]!.isFuture).toBe(true)
    // One timeline point per scored history point, each at its slot's start.
    for (const r of ['day', 'week', 'month'] as const) {
      const scored = d.histories[r].points.filter((p) => p.loadScore !== null)
      expect(d.timelines[r].points.map((p) => p.minuteStartUtc)).toEqual(
        scored.map((p) => p.timestampUtc),
      )
    }
  })

  it('timezone-midnight-boundary: the local anchor is 14 June 08:00', () => {
    const d = gen('timezone-midnight-boundary')
    expect(d.histories.day.selectedDay).toBe('2026-06-14')
    expect(scoredIndexes(d, 'day')).toEqual([32])
    expect(d.histories.day.points[32]!.localLabel).toBe('8:00 AM')
    expect(d.histories.day.points[32]!.timestampUtc).toBe(1_781_373_600) // 08:00 at +14:00
    expect(d.histories.day.periodLabel).toBe('Today, Jun 14')
    expect(d.histories.week.periodLabel).toBe('Jun 8-14')
    expect(d.histories.week.points.every((p) => !p.isFuture)).toBe(true)
    expect(d.timelines.day.points[0]!.localLabel).toBe('8:00 AM')
  })

  it('month-with-gaps: data only in the last 18 days up to the 13th, outside the gaps', () => {
    const d = gen('month-with-gaps')
    const gaps = new Set([2, 3, 9, 10, 16, 17, 23, 24, 28, 29, 30])
    const expected = []
    for (let day = 1; day <= 13; day++) {
      const back = 13 - day
      if (back < 18 && !gaps.has(back)) expected.push(day - 1)
    }
    expect(scoredIndexes(d, 'month')).toEqual(expected)
    expect(d.histories.month.points.filter((p) => p.isFuture)).toHaveLength(17)
    const days = expected.length
    expect(d.histories.month.summary.evidenceLabel).toBe(
      days >= 7 ? 'Strong evidence' : 'Moderate evidence',
    )
  })

  it('deadline-spike: minutes at 16:00 carry the spike on top of the deltas', () => {
    const d = gen('deadline-spike')
    const points = d.timelines.day.points
    const at = (label: string) => points.find((p) => p.localLabel === label)!
    // Without noise the deltas would be exactly +78+55, +55+44, −18−19.25; the noise
    // adds at most ±18 points (volatility 0.18 × 100).
    const spike = at('4:15 PM')
    const plain = at('3:45 PM')
    expect(Math.abs(spike.correctionRate.deltaPct! - 133)).toBeLessThanOrEqual(18.05)
    expect(Math.abs(spike.typingRhythm.deltaPct! - 99)).toBeLessThanOrEqual(18 * 0.8 + 0.05)
    expect(Math.abs(spike.typingSpeed.deltaPct! + 37.25)).toBeLessThanOrEqual(18 * 0.5 + 0.05)
    expect(Math.abs(plain.correctionRate.deltaPct! - 78)).toBeLessThanOrEqual(18.05)
    expect(spike.correctionRate.baseline).toBe(4.2)
  })

  it('full-workday-midday-peak: day load follows the workday shape within the noise', () => {
    const d = gen('full-workday-midday-peak')
    const shape = new Map([
      [32, 0.5],
      [38, 0.6],
      [43, 0.8],
      [46, 1.3],
      [49, 1.8],
      [51, 2.4],
      [53, 2.8],
      [55, 2.6],
      [57, 2.2],
      [60, 1.6],
      [66, 1.2],
      [70, 0.9],
      [72, 1.0],
    ])
    for (const p of d.histories.day.points) {
      const s = shape.get(p.index)
      if (s !== undefined)
        expect(Math.abs(p.loadScore! - s)).toBeLessThanOrEqual(0.035 * 1.2 + 0.05)
    }
    const peak = d.histories.day.points.reduce((a, b) =>
      (b.loadScore ?? -1) > (a.loadScore ?? -1) ? b : a,
    )
    expect(peak.localLabel).toBe('1:15 PM')
    // The shape sets the fuel of each minute.
    expect(d.timelines.day.points.find((p) => p.localLabel === '1:15 PM')!.gaugeFuel).toBe(1.4)
  })

  it('a locked scenario scores nothing and has no fuel on its timeline', () => {
    const d = gen('day5-little-data')
    expect(d.state.gaugeLocked).toBe(true)
    for (const r of ['day', 'week', 'month'] as const) {
      expect(scoredIndexes(d, r)).toEqual([])
      expect(d.timelines[r].points.every((p) => p.gaugeFuel === null)).toBe(true)
    }
  })

  it('builds the state and banner flags of a scenario', () => {
    const d = gen('sync-failing')
    expect(d.banners).toEqual({
      bannerAccessibility: false,
      trackingPaused: false,
      syncState: 'failing',
      showUpdateBanner: false,
    })
    expect(d.state).toMatchObject({
      deviceId: 'scenario-device',
      journeyDay: 16,
      installedAtUtc: 1_781_373_600 - 16 * 86_400,
      fuelComparison: 'near',
      fuelComparisonCopy: 'Near usual for this time of day',
      gaugeState: 'active',
      lastSyncSuccessAtUtc: null,
    })
    const last = d.timelines.day.points.at(-1)!
    expect(d.state.vitals.typingRhythm).toEqual({
      value: last.typingRhythm.value,
      unit: 'CV',
      delta: `${last.typingRhythm.deltaPct}% vs typical`,
      deltaKind: 'neutral',
    })
    expect(d.state.vitals.clickPrecision).toMatchObject({ value: 0, unit: 'shadow' })
    expect(gen('steady-low-load').state.fuelComparison).toBe('below')
    expect(gen('fast-error-prone').state.fuelComparison).toBe('above')
    const paused = gen('tracking-paused')
    expect([
      paused.state.vitals.collecting,
      paused.banners.trackingPaused,
      scoredIndexes(paused, 'week'),
    ]).toEqual([false, true, []])
    expect(paused.state.vitals.correctionRate.delta).toBe('0% vs typical')
  })

  it('gives the same data for the same id, with only finite numbers', () => {
    const numbers = (v: unknown): number[] =>
      typeof v === 'number'
        ? [v]
        : v && typeof v === 'object'
          ? Object.values(v).flatMap(numbers)
          : []
    for (const id of allIds) {
      const data = gen(id)
      expect(JSON.stringify(gen(id))).toBe(JSON.stringify(data))
      expect(numbers(data).filter((n) => !Number.isFinite(n))).toEqual([])
    }
  })

  describe('under another machine time zone', () => {
    afterAll(() => {
      vi.unstubAllEnvs()
    })

    it('writes the same bytes', () => {
      vi.stubEnv('TZ', 'UTC')
      const utc = JSON.stringify(allIds.map(gen))
      vi.stubEnv('TZ', 'Asia/Kathmandu')
      // The zone change took effect for this process (+05:45 has no DST).
      expect(new Date(Date.UTC(2026, 5, 13)).getTimezoneOffset()).toBe(-345)
      expect(JSON.stringify(allIds.map(gen))).toBe(utc)
    })
  })
})
