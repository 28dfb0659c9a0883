// Developer profiles: named sets of store values a developer can switch to through
// the "app://dev-fixture" event, to look at a fixed product state. They change the
// UI store only; the next native event overwrites the fields it carries.
import { vitalUnits } from '@/bridge/normalize'
import type { PermissionState, SyncStatus, VitalMetricDto, VitalsDto } from '@/bridge/types'
import { assertSeam, provenance } from '@/provenance'

export type DevProfilePatch = Record<string, unknown>

export const SAMPLE_EMAIL = 'founder@example.com'
const SAMPLE_DEVICE_ID = 'd-7B3K-29X1-PR5T'

type FounderCard = 'hidden' | 'visible' | 'submitted'

interface ProfileValues {
  onboardingStage: 1 | 2 | 3 | 4 | 'complete'
  activeWindow: 'onboarding' | 'dashboard'
  journeyDay: number
  gaugeState: 'locked' | 'active'
  fuelValue: number
  accessibilityPermission: PermissionState
  syncState: SyncStatus
  founderCard: FounderCard
  founderEmailDraft: string
  bannerAccessibility?: boolean
  trayState?: string
  trackingPaused?: boolean
}

const common = {
  showUpdateBanner: false,
  bannerAccessibility: false,
  settingsTab: 'account',
  trayState: 'active',
  trackingPaused: false,
  notificationPreviews: false,
}

function onboarding(stage: 1 | 2 | 3 | 4, permission: PermissionState = 'never'): ProfileValues {
  return {
    onboardingStage: stage,
    activeWindow: 'onboarding',
    journeyDay: 0,
    gaugeState: 'locked',
    fuelValue: 4,
    accessibilityPermission: permission,
    syncState: 'never',
    founderCard: 'hidden',
    founderEmailDraft: '',
  }
}

function journey(d: number, over: Partial<ProfileValues> = {}): ProfileValues {
  return {
    onboardingStage: 'complete',
    activeWindow: 'dashboard',
    journeyDay: d,
    gaugeState: d >= 14 ? 'active' : 'locked',
    fuelValue: d >= 14 ? 3 : 4,
    accessibilityPermission: 'granted',
    syncState: 'ok',
    founderCard: d >= 30 ? 'submitted' : d >= 14 ? 'visible' : 'hidden',
    founderEmailDraft: d >= 30 ? SAMPLE_EMAIL : '',
    ...over,
  }
}

export const devProfiles: Readonly<Record<string, ProfileValues>> = Object.freeze({
  'onboarding-hook': onboarding(1),
  'onboarding-privacy': onboarding(2),
  'onboarding-permissions': onboarding(3),
  'onboarding-running': onboarding(4, 'granted'),
  'day0-fresh': journey(0, { founderCard: 'hidden' }),
  'day5-early': journey(5),
  'day14-gauge-live': journey(14, { founderCard: 'visible' }),
  'day30-founder': journey(30, { founderCard: 'submitted', founderEmailDraft: SAMPLE_EMAIL }),
  'edge-accessibility-denied': journey(5, {
    accessibilityPermission: 'denied',
    bannerAccessibility: true,
    trayState: 'permission',
  }),
  'edge-sync-failing': journey(14, {
    syncState: 'failing',
    trayState: 'sync',
    founderCard: 'visible',
  }),
  'edge-tracking-paused': journey(14, {
    trackingPaused: true,
    trayState: 'paused',
    founderCard: 'visible',
  }),
})

export function isDevProfileId(id: unknown): id is string {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(devProfiles, id)
}

function metric(value: number, unit: string, delta: string | null, deltaKind: string | null) {
  return { value, unit, delta, deltaKind } satisfies VitalMetricDto
}

/** The vitals a profile shows on journey day `d`. */
export function sampleVitals(d: number): VitalsDto {
  if (d < 2) {
    return {
      collecting: true,
      typingRhythm: metric(0, vitalUnits.typingRhythm, null, null),
      clickPrecision: metric(0, vitalUnits.clickPrecision, null, null),
      typingSpeed: metric(0, vitalUnits.typingSpeed, null, null),
      correctionRate: metric(0, vitalUnits.correctionRate, null, null),
    }
  }
  const early = d < 7
  const m = (value: number, unit: string, delta: string, kind: string) =>
    d >= 14 ? metric(value, unit, delta, kind) : metric(value, unit, null, null)
  return {
    collecting: false,
    typingRhythm: m(early ? 0.58 : 0.62, vitalUnits.typingRhythm, '+14% vs typical', 'bad'),
    clickPrecision: m(early ? 90 : 87, vitalUnits.clickPrecision, '-5% vs typical', 'bad'),
    typingSpeed: m(early ? 248 : 242, vitalUnits.typingSpeed, '-3% vs typical', 'neutral'),
    correctionRate: m(early ? 5.4 : 4.8, vitalUnits.correctionRate, '-18% vs typical', 'good'),
  }
}

/** The store patch of a profile; undefined for an unknown id. */
export function devProfilePatch(id: string, now: Date = new Date()): DevProfilePatch | undefined {
  if (!isDevProfileId(id)) return undefined
  assertSeam(provenance.devProfileState, 'devProfilePatch')
  const v = devProfiles[id]!
  const d = v.journeyDay
  const founder = d >= 30
  // Noon of the local day `d` days ago, through local calendar fields.
  const installedAt = new Date(now.getFullYear(), now.getMonth(), now.getDate() - d, 12)
  const user = {
    deviceId: SAMPLE_DEVICE_ID,
    ...(founder ? { email: SAMPLE_EMAIL } : {}),
    isFounder: founder,
    installedAt,
  }
  const { founderCard, ...values } = v
  return {
    ...common,
    ...values,
    founderCardState: founderCard,
    user,
    journey: { day: d, user },
    vitals: sampleVitals(d),
    chartEmpty: d < 2,
    modelLine: [],
  }
}
