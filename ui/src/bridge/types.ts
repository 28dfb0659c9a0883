// Records of the native contract as the UI reads them.

export type PermissionState = 'granted' | 'denied' | 'never'
export type SyncStatus = 'never' | 'ok' | 'failing'
export type WindowSurface = 'dashboard' | 'settings' | 'unknown'

/** The lifecycle record after `normalizeLifecycle` (snake_case keys). */
export interface LifecycleState {
  onboarding_complete: boolean
  launch_on_login: boolean
  tracking_paused: boolean
  accessibility_permission: string
  sync_status: string
  tray_state: string
}

export interface PermissionsRefresh {
  accessibility_permission: string
}

export interface VitalMetricDto {
  value: number
  unit: string
  delta: string | null
  deltaKind: string | null
}

export interface VitalsDto {
  collecting: boolean
  typingRhythm: VitalMetricDto
  clickPrecision: VitalMetricDto
  typingSpeed: VitalMetricDto
  correctionRate: VitalMetricDto
}

export interface ChartModelPointDto {
  x: string
  y: number
}

export interface DashboardState {
  deviceId: string
  installedAtUtc: number
  journeyDay: number
  gaugeLocked: boolean
  gaugeState: string
  fuelValue: number
  fuelComparison: string
  fuelComparisonCopy: string
  confidence: number
  vitals: VitalsDto
  chartEmpty: boolean
  modelLine: ChartModelPointDto[]
  syncStatus: string
  lastSyncSuccessAtUtc: number | null
  founderEmail: string | null
}

export interface ExportRowCounts {
  features: number
  composite: number
  baseline: number
  baselineCurve: number
  baselineGlobal: number
  dailyBurden: number
  syncOutbox: number
}

export interface ExportResult {
  path: string
  filename: string
  bytes: number
  exportedAtUtc: number
  rowCounts: ExportRowCounts
}

/** The data inspector's snapshot: every row value arrives as finished text. */
export interface DataInspectorSnapshot {
  capturedAtLocal: string
  capture: {
    listening: boolean
    listenerStarted: boolean
    bufferEventCount: number
    retainSeconds: number
    trackingPaused: boolean
    accessibilityGranted: boolean
  }
  bufferCounts: {
    total: number
    keyDown: number
    keyUp: number
    mouseMove: number
    mouseDown: number
    mouseUp: number
    wheel: number
  }
  liveEvents: { localTime: string; secondsAgo: string; kind: string; detail: string }[]
  featureMinutes: {
    minuteLocal: string
    active: string
    correctionRate: string
    medianIki: string
    typingRhythm: string
    cursorSmoothness: string
    clickPrecision: string
    idleRatio: string
  }[]
  fuelScores: {
    minuteLocal: string
    fuelScore: string
    fuelRaw: string
    fuelSmoothed: string
    confidence: string
    vsYourNormal: string
  }[]
}

/** One keyboard metric of a timeline minute; any part may be missing. */
export interface TimelineMetricDto {
  value: number | null
  baseline: number | null
  deltaPct: number | null
}

export interface TimelinePointDto {
  minuteStartUtc: number
  localLabel: string
  correctionRate: TimelineMetricDto
  typingRhythm: TimelineMetricDto
  typingSpeed: TimelineMetricDto
  gaugeFuel: number | null
  confidence: number | null
}

/** `range` is "today" | "week" | "month" without a selected day, "day" | "week" | "month" with one. */
export interface DashboardTimelineDto {
  range: string
  points: TimelinePointDto[]
}

export type LoadBand = 'Low' | 'Medium' | 'High'

export interface CognitiveLoadHistorySummaryDto {
  loadScore: number | null
  band: LoadBand | null
  subLabel: string
  evidenceLabel: string
}

export interface CognitiveLoadHistoryPointDto {
  key: string
  index: number
  timestampUtc: number
  localLabel: string
  dateLabel: string
  loadScore: number | null
  band: LoadBand | null
  evidenceLabel: string
  tooltipTitle: string
  tooltipContext: string
  isFuture: boolean
}

export interface CognitiveLoadHistoryDto {
  range: 'day' | 'week' | 'month'
  selectedDay: string
  periodStartDay: string
  periodEndDay: string
  periodLabel: string
  canGoBack: boolean
  canGoForward: boolean
  summary: CognitiveLoadHistorySummaryDto
  points: CognitiveLoadHistoryPointDto[]
}

export interface PeriodDayDto {
  key: string
  label: string
  dateLabel: string
  averageFuel: number
  trackedMinutes: number
}

export interface PeriodWeekDto {
  key: string
  label: string
  dateRangeLabel: string
  averageFuel: number
}

export interface PeriodDistributionDto {
  label: string
  count: number
  percent: number
}

export interface DashboardPeriodSummaryDto {
  range: 'week' | 'month' | 'today'
  startUtc: number
  endUtc: number
  averageFuel: number | null
  days: PeriodDayDto[]
  weeks: PeriodWeekDto[]
  bestDay: PeriodDayDto | null
  lowestDay: PeriodDayDto | null
  daysTracked: number
  distribution: PeriodDistributionDto[]
}

export interface FeatureLogRow {
  minuteStartUtc: number
  active: boolean
  typingRhythm: number | null
  clickPrecision: number | null
  typingSpeed: number | null
  correctionRate: number | null
}

// Records later screens read in full; the bridge hands them back as received.
export type SettingsMap = Record<string, string>
