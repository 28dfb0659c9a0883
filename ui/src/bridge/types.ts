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

export interface ExportResult {
  path: string
  [key: string]: unknown
}

// Records later screens read in full; the bridge hands them back as received.
export type DashboardTimelineDto = Record<string, unknown>
export type CognitiveLoadHistoryDto = Record<string, unknown>
export type DataInspectorSnapshot = Record<string, unknown>
export type SettingsMap = Record<string, string>
