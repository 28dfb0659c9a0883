// One thin wrapper per command and event of the native contract. A rejected
// invocation rejects the wrapper with the native error text unchanged.
import { isDevProfileId } from '@/dashboard/devProfiles'
import { invoke, listen, type Unlisten } from '@/shell'
import { normalizeLifecycle, normalizePermissionsRefresh } from './normalize'
import type {
  CognitiveLoadHistoryDto,
  DashboardState,
  DashboardTimelineDto,
  DataInspectorSnapshot,
  ExportResult,
  LifecycleState,
  PermissionsRefresh,
  SettingsMap,
  WindowSurface,
} from './types'

export type HistoryRange = 'day' | 'week' | 'month'

async function call(cmd: string, args?: Record<string, unknown>): Promise<void> {
  await invoke(cmd, args)
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/** An update on offer, as the shell's updater check answers it. */
export interface UpdateOffer {
  rid: number
  currentVersion: string
  version: string
  body?: string
  date?: string
}

/** Progress of an update download, in the order the shell sends it. */
export type UpdateDownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished'; data?: unknown }

export const UPDATE_DOWNLOAD_EVENT = 'updater://download-progress'

function normalizeUpdateOffer(raw: unknown): UpdateOffer | null {
  if (!isRecord(raw)) return null
  if (typeof raw.rid !== 'number' || typeof raw.version !== 'string') {
    throw 'the updater answered an update without a version'
  }
  return {
    rid: raw.rid,
    currentVersion: typeof raw.currentVersion === 'string' ? raw.currentVersion : '',
    version: raw.version,
    ...(typeof raw.body === 'string' ? { body: raw.body } : {}),
    ...(typeof raw.date === 'string' ? { date: raw.date } : {}),
  }
}

function downloadEventOf(p: unknown): UpdateDownloadEvent | null {
  if (!isRecord(p) || typeof p.event !== 'string') return null
  const data = isRecord(p.data) ? p.data : {}
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined)
  if (p.event === 'Started')
    return { event: 'Started', data: { contentLength: num(data.contentLength) } }
  if (p.event === 'Progress')
    return { event: 'Progress', data: { chunkLength: num(data.chunkLength) } }
  if (p.event === 'Finished') return { event: 'Finished' }
  return null
}

// The download's progress comes as events to this window while the command runs.
// Events and the reply travel separately, so the reply ends the download: a
// "Finished" that has not arrived by then is delivered here, later events are
// dropped.
async function downloadUpdate(
  offer: UpdateOffer,
  onEvent: (e: UpdateDownloadEvent) => void,
): Promise<void> {
  let done = false
  let finished = false
  const unlisten = await listen(UPDATE_DOWNLOAD_EVENT, (p) => {
    if (done || !isRecord(p) || p.rid !== offer.rid) return
    const e = downloadEventOf(p)
    if (!e) return
    if (e.event === 'Finished') finished = true
    onEvent(e)
  })
  try {
    await invoke('plugin:updater|download', { rid: offer.rid, timeout: 120000 })
    done = true
    if (!finished) onEvent({ event: 'Finished' })
  } finally {
    done = true
    unlisten()
  }
}

export const backendBridge = {
  getSettings: () => invoke<SettingsMap>('get_settings'),
  setSetting: (key: string, value: string) => call('set_setting', { key, value }),
  getLifecycleState: async (): Promise<LifecycleState> =>
    normalizeLifecycle(await invoke('get_lifecycle_state')),
  refreshPermissions: async (): Promise<PermissionsRefresh> =>
    normalizePermissionsRefresh(await invoke('refresh_permissions')),
  requestAccessibilityPermission: () => invoke<string>('request_accessibility_permission'),
  openAccessibilitySettings: () => call('open_accessibility_settings'),
  setOnboardingComplete: (value: boolean) => call('set_onboarding_complete', { value }),
  setLaunchOnLogin: (enabled: boolean) => call('set_launch_on_login', { enabled }),
  setTrackingPaused: (paused: boolean) => invoke<boolean>('set_tracking_paused', { paused }),
  getDashboardState: () => invoke<DashboardState>('get_dashboard_state'),
  getDashboardTimeline: (range: HistoryRange, selectedDay?: string | null) =>
    invoke<DashboardTimelineDto>('get_dashboard_timeline', {
      range,
      selectedDay: selectedDay ?? null,
    }),
  getCognitiveLoadHistory: (range: HistoryRange, selectedDay?: string) =>
    invoke<CognitiveLoadHistoryDto>(
      'get_cognitive_load_history',
      selectedDay === undefined ? { range } : { range, selectedDay },
    ),
  getDataInspectorSnapshot: (limitEvents?: number | null, limitRows?: number | null) =>
    invoke<DataInspectorSnapshot>('get_data_inspector_snapshot', {
      limitEvents: limitEvents ?? null,
      limitRows: limitRows ?? null,
    }),
  showMainWindow: (route?: string | null) => call('show_main_window', { route: route ?? null }),
  hideTrayPopover: () => call('hide_tray_popover'),
  trayPopoverMouseEntered: () => call('tray_popover_mouse_entered'),
  trayPopoverMouseLeft: () => call('tray_popover_mouse_left'),
  quitBrimcast: () => call('quit_brimcast'),
  saveFounderEmail: (email: string) => call('save_founder_email', { email }),
  withdrawAllData: () => call('withdraw_all_data'),
  exportData: () => invoke<ExportResult>('export_data'),
  revealExportPath: (path: string) => call('reveal_export_path', { path }),
  openExternalUrl: (url: string) => call('open_external_url', { url }),

  // Shell plugins used by the update flow and the window chrome.
  checkForUpdate: async (): Promise<UpdateOffer | null> =>
    normalizeUpdateOffer(await invoke('plugin:updater|check', { timeout: 30000 })),
  downloadUpdate: (offer: UpdateOffer, onEvent: (e: UpdateDownloadEvent) => void) =>
    downloadUpdate(offer, onEvent),
  installUpdate: (offer: UpdateOffer) => call('plugin:updater|install', { rid: offer.rid }),
  restartApp: () => call('plugin:process|restart'),
  appVersion: () => invoke<string>('plugin:app|version'),
  startDragging: () => call('plugin:window|start_dragging'),

  // Event subscriptions; each resolves to its unsubscribe function.
  onDashboardUpdated: (h: (s: DashboardState) => void): Promise<Unlisten> =>
    listen('app://dashboard-updated', (p) => {
      if (isRecord(p)) h(p as unknown as DashboardState)
    }),
  onStartupMode: (h: (mode: unknown) => void): Promise<Unlisten> =>
    listen('app://startup-mode', (p) => h(isRecord(p) ? p.mode : undefined)),
  onNavigate: (h: (nav: { route: string }) => void): Promise<Unlisten> =>
    listen('app://navigate', (p) =>
      h({ route: isRecord(p) && typeof p.route === 'string' ? p.route : '' }),
    ),
  onMainWindowShown: (h: (surface: WindowSurface) => void): Promise<Unlisten> =>
    listen('app://main-window-shown', (p) => {
      const s = isRecord(p) ? p.surface : undefined
      h(s === 'dashboard' || s === 'settings' ? s : 'unknown')
    }),
  onMainWindowHidden: (h: (event: unknown) => void): Promise<Unlisten> =>
    listen('app://main-window-hidden', (p) => h(p)),
  onLifecycleUpdated: (h: (s: LifecycleState) => void): Promise<Unlisten> =>
    listen('app://lifecycle-updated', (p) => h(normalizeLifecycle(p))),
  onAnalyticsUpdated: (h: (enabled: boolean) => void): Promise<Unlisten> =>
    listen('app://analytics-updated', (p) => {
      if (isRecord(p) && typeof p.enabled === 'boolean') h(p.enabled)
    }),
  onDevFixture: (h: (id: string) => void): Promise<Unlisten> =>
    listen('app://dev-fixture', (p) => {
      const id = isRecord(p) ? p.id : undefined
      if (isDevProfileId(id)) h(id)
      else console.warn('unknown dev fixture id', id)
    }),
}

export type BackendBridge = typeof backendBridge
