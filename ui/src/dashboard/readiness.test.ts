import type { DashboardState } from '@/bridge/types'
import { emptyDashboardBundle, type DashboardDataBundle } from './dataBundle'
import { deriveDashboard, type DerivationStore } from './derivation'
import { DashboardPresentation, historyForMode } from './presentation'
import { buildReadiness, type ReadinessInput } from './readiness'
import type { TimelinePointDto } from './records'
import { scenarioGenerator } from './scenarioGenerator'

const input = (over: Partial<ReadinessInput> = {}): ReadinessInput => ({
  locked: false,
  paused: false,
  pauseReason: null,
  dayNum: 20,
  timelinePointCount: 5,
  lowConfidence: false,
  ...over,
})

describe('buildReadiness', () => {
  it.each([
    [
      'paused by permission wins over everything',
      {
        paused: true,
        pauseReason: 'permission',
        locked: true,
        timelinePointCount: 0,
        lowConfidence: true,
      },
      'permissionPaused',
      'Restore timing access before Brimcast can learn.',
    ],
    [
      'paused by tracking',
      { paused: true, pauseReason: 'tracking', locked: true },
      'permissionPaused',
      'Resume capture when you want the baseline to keep learning.',
    ],
    [
      'paused without a reason reads as permission',
      { paused: true },
      'permissionPaused',
      'Restore timing access before Brimcast can learn.',
    ],
    [
      'locked before empty',
      { locked: true, timelinePointCount: 0 },
      'baselineBuilding',
      'Your first value is a personal baseline.',
    ],
    [
      'empty before low confidence',
      { timelinePointCount: 0, lowConfidence: true },
      'noActiveMinutes',
      'The baseline is ready; this range just needs activity.',
    ],
    [
      'low confidence',
      { lowConfidence: true },
      'lowConfidence',
      'There is a signal, but the evidence is still thin.',
    ],
    ['ready', {}, 'readyWithData', undefined],
  ] as const)('%s', (_name, over, kind, title) => {
    const r = buildReadiness(input(over as Partial<ReadinessInput>))
    expect(r.kind).toBe(kind)
    expect(r.pathToValue?.title).toBe(title)
  })

  it.each([
    [0, 'Day 1 of 14 · timing only'],
    [1, 'Day 1 of 14 · timing only'],
    [7, 'Day 7 of 14 · timing only'],
    [21, 'Day 14 of 14 · timing only'],
  ])('counts learning day %i as "%s"', (dayNum, eyebrow) => {
    expect(buildReadiness(input({ locked: true, dayNum })).pathToValue?.eyebrow).toBe(eyebrow)
  })

  it('offers the data inspector only where a stage has something to show', () => {
    const actions = (over: Partial<ReadinessInput>) => {
      const p = buildReadiness(input(over)).pathToValue
      return [p?.actionLabel, p?.action]
    }
    expect(actions({ paused: true, pauseReason: 'tracking' })).toEqual([undefined, undefined])
    expect(actions({ paused: true, pauseReason: 'permission' })).toEqual([undefined, undefined])
    expect(actions({ locked: true })).toEqual(['View what is stored', 'openDataInspector'])
    expect(actions({ timelinePointCount: 0 })).toEqual(['View stored timing', 'openDataInspector'])
    expect(actions({ lowConfidence: true })).toEqual(['View stored timing', 'openDataInspector'])
  })
})

describe('DashboardPresentation', () => {
  it.each([
    [{ paused: true }, 'paused', 'Learning'],
    [{ locked: true }, 'learning', 'Learning'],
    [{ timelinePointCount: 0 }, 'empty', 'Learning'],
    [{ lowConfidence: true }, 'active', 'High'],
    [{}, 'active', 'High'],
  ] as const)('%o is %s with band %s at fuel 3', (over, mode, band) => {
    const r = buildReadiness(input(over))
    const p = DashboardPresentation(r, 3)
    expect(p).toEqual({ mode, periodEmptyCopy: r.timelineCopy, loadBand: band })
  })

  it('bands an absent fuel level as Low when active', () => {
    expect(DashboardPresentation(buildReadiness(input()), undefined).loadBand).toBe('Low')
  })

  it.each([
    ['paused', 'Capture is paused.', 'Learning evidence'],
    ['empty', 'No active data for this period.', 'No active data'],
    ['learning', 'The score unlocks after your personal baseline is ready.', 'Learning evidence'],
  ] as const)('masks every score in mode %s', (mode, subLabel, evidence) => {
    const history = scenarioGenerator('day14-balanced')!.histories.day
    const masked = historyForMode(history, mode)
    expect(masked.summary).toEqual({
      loadScore: null,
      band: null,
      subLabel,
      evidenceLabel: evidence,
    })
    expect(masked.points.every((p) => p.loadScore === null && p.band === null)).toBe(true)
    expect(new Set(masked.points.map((p) => p.evidenceLabel))).toEqual(
      new Set(['Learning evidence']),
    )
    expect(history.summary.loadScore).not.toBeNull() // the input is not changed
    expect(historyForMode(history, 'active')).toBe(history)
  })
})

describe('deriveDashboard', () => {
  const store: DerivationStore = {
    journeyDay: 3,
    gaugeState: 'locked',
    bannerAccessibility: false,
    trackingPaused: false,
  }
  const point = (confidence: number | null): TimelinePointDto => {
    const m = { value: 1, baseline: 1, deltaPct: 0 }
    return {
      minuteStartUtc: 1_781_373_600,
      localLabel: '6:00 PM',
      correctionRate: m,
      typingRhythm: m,
      typingSpeed: m,
      gaugeFuel: 4,
      confidence,
    }
  }
  const live = (state: Partial<DashboardState> | null, points: TimelinePointDto[]) => {
    const b = emptyDashboardBundle('day', '2026-06-13', state as DashboardState | null)
    return { ...b, timeline: { range: 'day', points } } as DashboardDataBundle
  }
  const unlocked = { journeyDay: 20, gaugeLocked: false }

  it.each([
    ['confidence 0.64 is low', [point(0.64)], 'lowConfidence'],
    ['confidence 0.65 is not low', [point(0.65)], 'readyWithData'],
    ['a missing confidence is not low', [point(null)], 'readyWithData'],
    ['no points', [], 'noActiveMinutes'],
  ])('%s', (_n, points, kind) => {
    expect(deriveDashboard(live(unlocked, points), store).readiness.kind).toBe(kind)
  })

  it('drops the points of a locked gauge, so low confidence cannot fire', () => {
    const d = deriveDashboard(live({ journeyDay: 0, gaugeLocked: true }, [point(0.1)]), store)
    expect(d.timeline.points).toEqual([])
    expect(d.lowConfidence).toBe(false)
    expect(d.readiness.pathToValue?.eyebrow).toBe('Day 1 of 14 · timing only')
  })

  it('falls back to the store without a state, and to scenario banners over the store', () => {
    const d = deriveDashboard(live(null, [point(1)]), { ...store, journeyDay: 6 })
    expect([d.dayNum, d.locked, d.readiness.kind]).toEqual([7, true, 'baselineBuilding'])

    const denied = {
      ...live(unlocked, [point(1)]),
      banners: {
        bannerAccessibility: true,
        trackingPaused: true,
        syncState: 'ok' as const,
        showUpdateBanner: false,
      },
    }
    const dd = deriveDashboard(denied, { ...store, bannerAccessibility: false })
    expect([dd.pauseReason, dd.locked, dd.readiness.kind, dd.timeline.points.length]).toEqual([
      'permission',
      true,
      'permissionPaused',
      0,
    ])

    const paused = deriveDashboard(live(unlocked, [point(1)]), { ...store, trackingPaused: true })
    expect([paused.pauseReason, paused.locked, paused.readiness.pathToValue?.eyebrow]).toEqual([
      'tracking',
      false,
      'Path to value',
    ])
  })
})
