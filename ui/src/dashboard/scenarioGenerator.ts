// Deterministic demo data for the dashboard: a scenario id always yields the same
// history, timeline, dashboard state and banner flags, in exactly the shapes the
// native read models send. Every date is read from UTC calendar fields of a fixed
// anchor shifted by the scenario's own offset, so neither the machine's time zone
// nor its locale can change a byte of the output.
import type { DashboardState, SyncStatus } from '@/bridge/types'
import { provenance, type ProvenanceRecord } from '@/provenance'
import { clamp, loadBandOf, roundHalfUp } from './loadScore'
import type {
  CognitiveLoadHistoryDto,
  CognitiveLoadHistoryPointDto,
  DashboardTimelineDto,
  HistoryRange,
  TimelineMetricDto,
  TimelinePointDto,
} from './records'
import { isScenarioId } from './scenarioCatalog'

/** 2026-06-13 18:00:00 UTC. */
export const SCENARIO_ANCHOR_UTC = 1_781_373_600

const DAY_S = 86_400
const SLOT_S = 900
const DAY_SLOTS = 96
const FIRST_SCORED_SLOT = 32
const LAST_SCORED_SLOT = 72

export interface ScenarioParams {
  day: number
  fuelValue: number
  confidence: number
  correctionBase: number
  rhythmBase: number
  speedBase: number
  correctionDelta: number
  rhythmDelta: number
  speedDelta: number
  activePointsToday: number
  activeDays: number
  volatility: number
  syncStatus: SyncStatus
  bannerAccessibility: boolean
  trackingPaused: boolean
  spikeHour?: number
  workdayShape?: boolean
  sparseDays?: readonly number[]
  timezoneOffsetMinutes: number
}

const baseParams: ScenarioParams = {
  day: 14,
  fuelValue: 4,
  confidence: 1,
  correctionBase: 4.2,
  rhythmBase: 0.48,
  speedBase: 250,
  correctionDelta: 0,
  rhythmDelta: 0,
  speedDelta: 0,
  activePointsToday: 14,
  activeDays: 7,
  volatility: 0.08,
  syncStatus: 'ok',
  bannerAccessibility: false,
  trackingPaused: false,
  timezoneOffsetMinutes: 0,
}

const deltas = (correctionDelta: number, rhythmDelta: number, speedDelta: number) => ({
  correctionDelta,
  rhythmDelta,
  speedDelta,
})

export const scenarioOverrides: Readonly<Record<string, Partial<ScenarioParams>>> = {
  'day0-empty': { day: 0, confidence: 0, activePointsToday: 0, activeDays: 0, syncStatus: 'never' },
  'day0-first-rhythm': {
    day: 0,
    confidence: 0.2,
    activePointsToday: 4,
    activeDays: 1,
    syncStatus: 'never',
  },
  'day5-little-data': { day: 5, confidence: 0.45, activePointsToday: 8, activeDays: 4 },
  'day13-almost-ready': { day: 13, confidence: 0.85, activePointsToday: 12 },
  'day14-low-confidence': { confidence: 0.55, activePointsToday: 7, activeDays: 5 },
  'day14-sparse-hour': { confidence: 0.7, activePointsToday: 3 },
  'day14-balanced': {},
  'day30-full-data': { day: 30, fuelValue: 5, activePointsToday: 18, activeDays: 30 },
  'steady-low-load': {
    day: 24,
    fuelValue: 6,
    ...deltas(-24, -18, 8),
    activePointsToday: 17,
    activeDays: 14,
    volatility: 0.04,
  },
  'so-so-mixed': { day: 22, ...deltas(22, 4, 1), activePointsToday: 15, activeDays: 12 },
  'fast-error-prone': {
    day: 20,
    fuelValue: 2,
    ...deltas(90, 42, 38),
    activePointsToday: 16,
    activeDays: 10,
    volatility: 0.14,
  },
  'slow-careful': {
    day: 21,
    fuelValue: 5,
    ...deltas(-30, -12, -28),
    activePointsToday: 15,
    activeDays: 10,
    volatility: 0.05,
  },
  'deadline-spike': {
    day: 18,
    fuelValue: 2,
    ...deltas(78, 55, -18),
    activePointsToday: 18,
    volatility: 0.18,
    spikeHour: 16,
  },
  'full-workday-midday-peak': {
    day: 35,
    fuelValue: 5,
    activePointsToday: 40,
    activeDays: 30,
    volatility: 0.035,
    workdayShape: true,
  },
  'meeting-reading-day': {
    day: 18,
    confidence: 0.62,
    ...deltas(-6, 2, -4),
    activePointsToday: 2,
  },
  'month-with-gaps': {
    day: 35,
    activePointsToday: 10,
    activeDays: 18,
    sparseDays: [2, 3, 9, 10, 16, 17, 23, 24, 28, 29, 30],
  },
  'accessibility-denied': {
    day: 6,
    confidence: 0.3,
    activePointsToday: 0,
    activeDays: 3,
    bannerAccessibility: true,
  },
  'tracking-paused': { day: 16, activePointsToday: 0, trackingPaused: true },
  'sync-failing': { day: 16, activePointsToday: 13, syncStatus: 'failing' },
  'offline-data-visible': {
    day: 26,
    fuelValue: 5,
    activePointsToday: 12,
    activeDays: 20,
    syncStatus: 'never',
  },
  'timezone-midnight-boundary': {
    day: 17,
    activePointsToday: 9,
    activeDays: 8,
    timezoneOffsetMinutes: 840,
  },
}

// (local minute of day, load score, correction, rhythm and speed deltas)
const workdayShapePoints: readonly (readonly [number, number, number, number, number])[] = [
  [480, 0.5, -18, -10, 8],
  [570, 0.6, -15, -12, 10],
  [645, 0.8, -8, -6, 6],
  [690, 1.3, 12, 8, 0],
  [735, 1.8, 35, 24, -8],
  [765, 2.4, 70, 48, -18],
  [795, 2.8, 92, 68, -26],
  [825, 2.6, 82, 60, -22],
  [855, 2.2, 62, 46, -16],
  [900, 1.6, 30, 22, -8],
  [990, 1.2, 14, 10, 0],
  [1050, 0.9, 4, 2, 4],
  [1080, 1.0, 8, 4, 2],
]

export interface ScenarioBanners {
  bannerAccessibility: boolean
  trackingPaused: boolean
  syncState: SyncStatus
  showUpdateBanner: boolean
}

export interface ScenarioData {
  provenance: ProvenanceRecord
  state: DashboardState
  banners: ScenarioBanners
  histories: Record<HistoryRange, CognitiveLoadHistoryDto>
  timelines: Record<HistoryRange, DashboardTimelineDto>
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
]
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']

const pad2 = (n: number) => String(n).padStart(2, '0')

// Calendar fields of a "local" instant: the instant read as UTC.
function fields(localSeconds: number) {
  const d = new Date(localSeconds * 1000)
  return {
    year: d.getUTCFullYear(),
    month: d.getUTCMonth(),
    day: d.getUTCDate(),
    weekday: d.getUTCDay(),
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
  }
}

function dateKey(localSeconds: number): string {
  const f = fields(localSeconds)
  return `${f.year}-${pad2(f.month + 1)}-${pad2(f.day)}`
}

function dateLabel(localSeconds: number): string {
  const f = fields(localSeconds)
  return `${MONTHS[f.month]} ${f.day}`
}

function weekdayLabel(localSeconds: number): string {
  return WEEKDAYS[fields(localSeconds).weekday]!
}

function timeLabel(localSeconds: number): string {
  const f = fields(localSeconds)
  const hour = f.hour % 12 === 0 ? 12 : f.hour % 12
  return `${hour}:${pad2(f.minute)} ${f.hour < 12 ? 'AM' : 'PM'}`
}

export function evidenceOf(count: number): string {
  if (count <= 0) return 'No active data'
  if (count < 3) return 'Limited evidence'
  if (count < 7) return 'Moderate evidence'
  return 'Strong evidence'
}

interface Shape {
  load: number
  correction: number
  rhythm: number
  speed: number
}

function metric(base: number, delta: number, n: number): TimelineMetricDto {
  const v = base * (1 + (delta + n * 100) / 100)
  return {
    value: roundHalfUp(v, 2),
    baseline: roundHalfUp(base, 2),
    deltaPct: roundHalfUp(((v - base) / base) * 100, 1),
  }
}

class Generator {
  readonly p: ScenarioParams
  readonly len: number
  readonly offsetS: number
  readonly locked: boolean
  readonly anchorLocal: number
  readonly anchorDayLocal: number // local midnight of the anchor day, as a local instant

  constructor(id: string) {
    this.p = { ...baseParams, ...scenarioOverrides[id] }
    this.len = id.length
    this.offsetS = this.p.timezoneOffsetMinutes * 60
    this.locked = this.p.day < 14 || this.p.confidence < 0.5
    this.anchorLocal = SCENARIO_ANCHOR_UTC + this.offsetS
    this.anchorDayLocal = Math.floor(this.anchorLocal / DAY_S) * DAY_S
  }

  local(utc: number) {
    return utc + this.offsetS
  }

  noise(i: number, seed: number) {
    return Math.sin((i + 1) * (seed + 3) * 0.47) * this.p.volatility
  }

  shape(utc: number): Shape | null {
    if (!this.p.workdayShape) return null
    const local = this.local(utc)
    const minute = (local - Math.floor(local / DAY_S) * DAY_S) / 60
    const pts = workdayShapePoints
    if (minute < pts[0]![0] || minute > pts[pts.length - 1]![0]) return null
    let i = 0
    while (i < pts.length - 2 && minute > pts[i + 1]![0]) i++
    const a = pts[i]!
    const b = pts[i + 1]!
    const f = (minute - a[0]) / (b[0] - a[0])
    const lerp = (k: 1 | 2 | 3 | 4) => a[k] + (b[k] - a[k]) * f
    return { load: lerp(1), correction: lerp(2), rhythm: lerp(3), speed: lerp(4) }
  }

  loadScore(i: number, n: number, utc: number | null): number {
    const s = utc === null ? null : this.shape(utc)
    if (s) return roundHalfUp(clamp(s.load + this.noise(i, this.len + 31) * 1.2, 0, 3), 1)
    const base = roundHalfUp(clamp((7 - this.p.fuelValue) / 2, 0, 3), 1)
    const wave = Math.sin((i / Math.max(1, n - 1)) * Math.PI) * 0.28
    const spike = this.p.spikeHour !== undefined && i === this.p.spikeHour ? 0.75 : 0
    return roundHalfUp(clamp(base + this.noise(i, this.len + 23) * 2.4 + wave + spike, 0, 3), 1)
  }

  scoringOn(needToday: boolean): boolean {
    const p = this.p
    if (this.locked || p.bannerAccessibility || p.trackingPaused) return false
    return needToday ? p.activePointsToday > 0 : true
  }

  dayHistory(): CognitiveLoadHistoryDto {
    const midnightUtc = this.anchorDayLocal - this.offsetS
    const currentSlot = Math.floor((this.anchorLocal - this.anchorDayLocal) / SLOT_S)
    const scoring = this.scoringOn(true)
    const dayKey = dateKey(this.anchorLocal)
    const label = dateLabel(this.anchorLocal)
    const points: CognitiveLoadHistoryPointDto[] = []
    for (let c = 0; c < DAY_SLOTS; c++) {
      const ts = midnightUtc + SLOT_S * c
      const isFuture = c > currentSlot
      const scored =
        scoring &&
        !isFuture &&
        c >= FIRST_SCORED_SLOT &&
        c <= Math.min(currentSlot, LAST_SCORED_SLOT)
      const loadScore = scored ? this.loadScore(c, DAY_SLOTS, ts) : null
      const time = timeLabel(this.local(ts))
      points.push({
        key: `${dayKey}-${pad2(c)}`,
        index: c,
        timestampUtc: ts,
        localLabel: time,
        dateLabel: label,
        loadScore,
        band: loadScore === null ? null : loadBandOf(loadScore),
        evidenceLabel: evidenceOf(scored ? 12 : 0),
        tooltipTitle: time,
        tooltipContext: '15-min average',
        isFuture,
      })
    }
    const last = [...points].reverse().find((p) => p.loadScore !== null)
    const summary = last
      ? {
          loadScore: last.loadScore,
          band: last.band,
          subLabel: `Last updated ${last.localLabel}`,
          evidenceLabel: evidenceOf(8),
        }
      : {
          loadScore: null,
          band: null,
          subLabel: 'No active data for this period.',
          evidenceLabel: evidenceOf(0),
        }
    return {
      range: 'day',
      selectedDay: dayKey,
      periodStartDay: dayKey,
      periodEndDay: dayKey,
      periodLabel: `Today, ${label}`,
      canGoBack: true,
      canGoForward: false,
      summary,
      points,
    }
  }

  periodHistory(range: 'week' | 'month'): CognitiveLoadHistoryDto {
    const a = fields(this.anchorLocal)
    let startLocal: number
    let length: number
    if (range === 'week') {
      const sinceMonday = (a.weekday + 6) % 7
      startLocal = this.anchorDayLocal - sinceMonday * DAY_S
      length = 7
    } else {
      startLocal = Date.UTC(a.year, a.month, 1) / 1000
      length = new Date(Date.UTC(a.year, a.month + 1, 0)).getUTCDate()
    }
    const scoring = this.scoringOn(false)
    const sparse = new Set(this.p.sparseDays ?? [])
    const points: CognitiveLoadHistoryPointDto[] = []
    for (let c = 0; c < length; c++) {
      const dayLocal = startLocal + c * DAY_S
      const d = Math.round((this.anchorDayLocal - dayLocal) / DAY_S)
      const isFuture = d < 0
      const hasData = scoring && !isFuture && d < this.p.activeDays && !sparse.has(d)
      const loadScore = hasData ? this.loadScore(c, length, null) : null
      const date = dateLabel(dayLocal)
      const weekday = weekdayLabel(dayLocal)
      points.push({
        key: dateKey(dayLocal),
        index: c,
        timestampUtc: dayLocal - this.offsetS,
        localLabel: range === 'week' ? weekday : date,
        dateLabel: date,
        loadScore,
        band: loadScore === null ? null : loadBandOf(loadScore),
        evidenceLabel: evidenceOf(hasData ? 48 : 0),
        tooltipTitle: `${weekday}, ${date}`,
        tooltipContext: 'Daily average',
        isFuture,
      })
    }
    const scores = points.flatMap((p) => (p.loadScore === null ? [] : [p.loadScore]))
    const mean =
      scores.length > 0 ? roundHalfUp(scores.reduce((s, x) => s + x, 0) / scores.length, 1) : null
    const first = fields(startLocal)
    const lastDay = fields(startLocal + (length - 1) * DAY_S)
    return {
      range,
      selectedDay: dateKey(this.anchorLocal),
      periodStartDay: points[0]!.key,
      periodEndDay: points[length - 1]!.key,
      periodLabel:
        range === 'month'
          ? `${MONTH_NAMES[first.month]} ${first.year}`
          : `${MONTHS[first.month]} ${first.day}-${lastDay.day}`,
      canGoBack: true,
      canGoForward: false,
      summary: {
        loadScore: mean,
        band: mean === null ? null : loadBandOf(mean),
        subLabel: range === 'week' ? 'Weekly average' : 'Monthly average',
        evidenceLabel: evidenceOf(scores.length),
      },
      points,
    }
  }

  timeline(range: HistoryRange, history: CognitiveLoadHistoryDto): DashboardTimelineDto {
    const p = this.p
    const points: TimelinePointDto[] = []
    let k = 0
    for (const h of history.points) {
      if (h.loadScore === null) continue
      const t = h.timestampUtc
      const n = this.noise(k, this.len)
      const s = range === 'day' ? this.shape(t) : null
      const spike =
        p.spikeHour !== undefined && fields(this.local(t)).hour === p.spikeHour ? 0.55 : 0
      const correction = s ? s.correction : p.correctionDelta + spike * 100
      const rhythm = s ? s.rhythm : p.rhythmDelta + spike * 80
      const speed = s ? s.speed : p.speedDelta - spike * 35
      const local = this.local(t)
      points.push({
        minuteStartUtc: t,
        localLabel:
          range === 'day' ? timeLabel(local) : `${weekdayLabel(local)}, ${dateLabel(local)}`,
        correctionRate: metric(p.correctionBase, correction, s ? n * 0.35 : n),
        typingRhythm: metric(p.rhythmBase, rhythm, s ? n * 0.25 : n * 0.8),
        typingSpeed: metric(p.speedBase, speed, s ? -0.2 * n : -0.5 * n),
        gaugeFuel: this.locked
          ? null
          : s
            ? roundHalfUp(clamp(7 - 2 * s.load, 1, 7), 1)
            : p.fuelValue,
        confidence: p.confidence,
      })
      k++
    }
    return { range, points }
  }

  state(dayTimeline: DashboardTimelineDto): DashboardState {
    const p = this.p
    const last = dayTimeline.points[dayTimeline.points.length - 1]
    const vital = (key: 'typingRhythm' | 'typingSpeed' | 'correctionRate', unit: string) => ({
      value: last?.[key].value ?? 0,
      unit,
      delta: `${last?.[key].deltaPct ?? 0}% vs typical`,
      deltaKind: 'neutral',
    })
    const comparison = p.fuelValue >= 6 ? 'below' : p.fuelValue <= 2 ? 'above' : 'near'
    const comparisonCopy = {
      below: 'Below usual for this time of day',
      above: 'Above usual for this time of day',
      near: 'Near usual for this time of day',
    }[comparison]
    return {
      deviceId: 'scenario-device',
      installedAtUtc: SCENARIO_ANCHOR_UTC - p.day * DAY_S,
      journeyDay: p.day,
      gaugeLocked: this.locked,
      gaugeState: this.locked ? 'locked' : 'active',
      fuelValue: p.fuelValue,
      fuelComparison: comparison,
      fuelComparisonCopy: comparisonCopy,
      confidence: p.confidence,
      vitals: {
        collecting: !p.bannerAccessibility && !p.trackingPaused,
        typingRhythm: vital('typingRhythm', 'CV'),
        clickPrecision: { value: 0, unit: 'shadow', delta: null, deltaKind: 'neutral' },
        typingSpeed: vital('typingSpeed', 'cpm'),
        correctionRate: vital('correctionRate', '%'),
      },
      chartEmpty: p.activePointsToday === 0,
      modelLine: [],
      syncStatus: p.syncStatus,
      lastSyncSuccessAtUtc: p.syncStatus === 'ok' ? SCENARIO_ANCHOR_UTC - 300 : null,
      founderEmail: null,
    }
  }
}

/** The data of a scenario; null for an id the catalog does not know. */
export function scenarioGenerator(id: string): ScenarioData | null {
  if (!isScenarioId(id)) return null
  const g = new Generator(id)
  const histories = {
    day: g.dayHistory(),
    week: g.periodHistory('week'),
    month: g.periodHistory('month'),
  }
  const timelines = {
    day: g.timeline('day', histories.day),
    week: g.timeline('week', histories.week),
    month: g.timeline('month', histories.month),
  }
  return {
    provenance: provenance.dashboardScenario,
    state: g.state(timelines.day),
    banners: {
      bannerAccessibility: g.p.bannerAccessibility,
      trackingPaused: g.p.trackingPaused,
      syncState: g.p.syncStatus,
      showUpdateBanner: false,
    },
    histories,
    timelines,
  }
}
