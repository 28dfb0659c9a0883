// Tolerant readers for native values entering the store.
import type {
  LifecycleState,
  PermissionState,
  PermissionsRefresh,
  SyncStatus,
  VitalMetricDto,
  VitalsDto,
} from './types'

type JsonKind = 'boolean' | 'string'

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

// The snake_case key wins when its value has the right type, then the camelCase
// key, then the default.
function pick<T>(
  rec: Record<string, unknown>,
  snake: string,
  camel: string,
  kind: JsonKind,
  fallback: T,
): T {
  if (typeof rec[snake] === kind) return rec[snake] as T
  if (typeof rec[camel] === kind) return rec[camel] as T
  return fallback
}

export function normalizeLifecycle(raw: unknown): LifecycleState {
  const rec = isRecord(raw) ? raw : {}
  return {
    onboarding_complete: pick(rec, 'onboarding_complete', 'onboardingComplete', 'boolean', false),
    launch_on_login: pick(rec, 'launch_on_login', 'launchOnLogin', 'boolean', false),
    tracking_paused: pick(rec, 'tracking_paused', 'trackingPaused', 'boolean', false),
    accessibility_permission: pick(
      rec,
      'accessibility_permission',
      'accessibilityPermission',
      'string',
      'never',
    ),
    sync_status: pick(rec, 'sync_status', 'syncStatus', 'string', 'never'),
    tray_state: pick(rec, 'tray_state', 'trayState', 'string', 'permission'),
  }
}

export function normalizePermissionsRefresh(raw: unknown): PermissionsRefresh {
  const rec = isRecord(raw) ? raw : {}
  return {
    accessibility_permission: pick(
      rec,
      'accessibility_permission',
      'accessibilityPermission',
      'string',
      'never',
    ),
  }
}

export function normalizePermission(v: unknown): PermissionState {
  return v === 'granted' || v === 'denied' || v === 'never' ? v : 'never'
}

export function normalizeSyncStatus(v: unknown): SyncStatus {
  return v === 'failing' || v === 'never' ? v : 'ok'
}

function copyMetric(m: unknown, unit: string): VitalMetricDto {
  const rec = isRecord(m) ? m : {}
  return {
    value: typeof rec.value === 'number' ? rec.value : 0,
    unit: typeof rec.unit === 'string' ? rec.unit : unit,
    delta: typeof rec.delta === 'string' ? rec.delta : null,
    deltaKind: typeof rec.deltaKind === 'string' ? rec.deltaKind : null,
  }
}

export const vitalUnits = Object.freeze({
  typingRhythm: 'CV',
  clickPrecision: 'changes',
  typingSpeed: 'cpm',
  correctionRate: '%',
} as const)

export function emptyVitals(): VitalsDto {
  return normalizeVitals({ collecting: true })
}

export function normalizeVitals(raw: unknown): VitalsDto {
  const rec = isRecord(raw) ? raw : {}
  return {
    collecting: typeof rec.collecting === 'boolean' ? rec.collecting : true,
    typingRhythm: copyMetric(rec.typingRhythm, vitalUnits.typingRhythm),
    clickPrecision: copyMetric(rec.clickPrecision, vitalUnits.clickPrecision),
    typingSpeed: copyMetric(rec.typingSpeed, vitalUnits.typingSpeed),
    correctionRate: copyMetric(rec.correctionRate, vitalUnits.correctionRate),
  }
}
