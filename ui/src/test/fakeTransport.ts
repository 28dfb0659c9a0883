// A stand-in for the native side: scripted command answers, recorded calls and
// events pushed to the page's listeners.
import { setTransport, type EventHandler, type Transport } from '@/shell'

export type CommandHandler = (args: Record<string, unknown>) => unknown

export interface FakeTransport extends Transport {
  calls: { cmd: string; args: Record<string, unknown> }[]
  handlers: Record<string, CommandHandler>
  emit(event: string, payload: unknown): void
  listenerCount(event: string): number
}

export function freshDashboard(overrides: Record<string, unknown> = {}) {
  return {
    deviceId: '0f8c1a5e-2b7d-4c3e-9a1f-5d6e7f8a9b0c',
    installedAtUtc: 1_781_000_000,
    journeyDay: 0,
    gaugeLocked: true,
    gaugeState: 'locked',
    fuelValue: 4,
    fuelComparison: 'unknown',
    fuelComparisonCopy: 'Learning your usual rhythm for this time of day',
    confidence: 0,
    vitals: {
      collecting: true,
      typingRhythm: { value: 0, unit: 'CV', delta: null, deltaKind: null },
      clickPrecision: { value: 0, unit: 'changes', delta: null, deltaKind: null },
      typingSpeed: { value: 0, unit: 'cpm', delta: null, deltaKind: null },
      correctionRate: { value: 0, unit: '%', delta: null, deltaKind: null },
    },
    chartEmpty: true,
    modelLine: [],
    syncStatus: 'never',
    lastSyncSuccessAtUtc: null,
    founderEmail: null,
    ...overrides,
  }
}

export function freshLifecycle(overrides: Record<string, unknown> = {}) {
  return {
    onboardingComplete: false,
    launchOnLogin: false,
    trackingPaused: false,
    accessibilityPermission: 'never',
    syncStatus: 'never',
    trayState: 'permission',
    ...overrides,
  }
}

export function installFakeTransport(label = 'main'): FakeTransport {
  const listeners = new Map<string, Set<EventHandler>>()
  const fake: FakeTransport = {
    kind: 'gtk',
    label,
    calls: [],
    handlers: {
      refresh_permissions: () => ({ accessibilityPermission: 'never' }),
      get_lifecycle_state: () => freshLifecycle(),
      get_dashboard_state: () => freshDashboard(),
      get_settings: () => ({ analytics_enabled: 'true' }),
      set_setting: () => null,
    },
    async invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args })
      const h = fake.handlers[cmd]
      if (!h) throw `Command ${cmd} not found`
      return await h(args)
    },
    async listen(event, handler) {
      let set = listeners.get(event)
      if (!set) listeners.set(event, (set = new Set()))
      set.add(handler)
      return () => set!.delete(handler)
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload)
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0
    },
  }
  setTransport(fake)
  return fake
}

export function commandNames(fake: FakeTransport): string[] {
  return fake.calls.map((c) => c.cmd)
}
