// The UI's one global state and the actions that talk to the native side. Each page
// (main window, tray popover) has its own copy; they meet only through the native
// side. Only `journeyDay` is persisted (local storage key "brimcast-dev-state").
import { create } from 'zustand'
import { createJSONStorage, persist } from 'zustand/middleware'
import { setAnalyticsEnabled, trackEvent } from '@/analytics/client'
import { broadcastAnalyticsPreference } from '@/analytics/optOutSync'
import { backendBridge } from '@/bridge/backendBridge'
import {
  emptyVitals,
  normalizePermission,
  normalizeSyncStatus,
  normalizeVitals,
} from '@/bridge/normalize'
import type {
  DashboardState,
  LifecycleState,
  PermissionState,
  SyncStatus,
  VitalsDto,
} from '@/bridge/types'
import { devProfilePatch, isDevProfileId } from '@/dashboard/devProfiles'
import { replaceEqualDeep } from '@/lib/replaceEqualDeep'
import { unchangedWritesSkipped } from '@/lib/unchangedWritesSkipped'
import { logError, logInfo, logUiSnapshot } from '@/onboarding/onboardingLogger'
import {
  failureText,
  updateController,
  type UpdatePatch,
  type UpdateState,
} from '@/update/updateController'

export type OnboardingStage = 1 | 2 | 3 | 4 | 'complete'
export type ActiveWindow = 'onboarding' | 'dashboard' | 'settings' | 'raw-log'
export type SettingsTab = 'account' | 'about'
/** How far the page's boot got: until its first reads are in, no screen is chosen. */
export type BootStatus = 'loading' | 'ready' | 'failed'

export interface UserInfo {
  deviceId: string
  email?: string
  isFounder: boolean
  installedAt: Date
}

export interface StoreData {
  onboardingStage: OnboardingStage
  accessibilityPermission: PermissionState
  accessibilityRequestPending: boolean
  launchOnLogin: boolean
  launchOnLoginPending: boolean
  launchOnLoginError: string | null
  analyticsEnabled: boolean
  journeyDay: number
  gaugeState: 'locked' | 'active'
  fuelValue: number
  fuelComparisonCopy: string
  dashboardState: DashboardState | null
  dashboardRevision: number
  syncState: SyncStatus
  bannerAccessibility: boolean
  founderEmailDraft: string
  settingsTab: SettingsTab
  activeWindow: ActiveWindow
  trackingPaused: boolean
  /** The native side holds minutes it cannot write to its store yet (tray state "storage"). */
  savingPaused: boolean
  vitals: VitalsDto
  updateState: UpdateState
  user: UserInfo
  bootStatus: BootStatus
  /** The failure of the last boot, as text; null unless `bootStatus` is "failed". */
  bootError: string | null
}

export interface StoreActions {
  setOnboardingStage(stage: OnboardingStage): void
  setActiveWindow(w: ActiveWindow): void
  setSettingsTab(tab: SettingsTab): void
  setFounderEmailDraft(draft: string): void
  setTrackingPaused(paused: boolean): void
  openRawLog(): void
  loadAnalyticsSettings(): Promise<void>
  setAnalyticsEnabledPreference(v: boolean): Promise<void>
  hydrateFromLifecycle(l: LifecycleState): void
  hydrateFromDashboard(d: DashboardState): void
  checkForUpdates(): Promise<void>
  installUpdate(): Promise<void>
  syncPermissionsFromOs(reason?: string): Promise<void>
  refreshDashboard(): Promise<void>
  completeOnboarding(): Promise<void>
  grantAccessibility(): Promise<void>
  enableLaunchOnLoginForOnboarding(): Promise<void>
  saveFounderEmail(): Promise<void>
  withdrawAllData(): Promise<void>
  applyDevProfile(id: string): void
}

export type StoreState = StoreData & StoreActions

export const STORE_PERSIST_KEY = 'brimcast-dev-state'

// How the native withdrawal begins its answer when the local delete went through
// and only the server's failed (the server's reason follows).
export const WITHDRAW_REMOTE_FAILED_PREFIX =
  'Your data on this device is deleted, but the server could not be reached'

export function initialStoreData(): StoreData {
  return {
    onboardingStage: 1,
    accessibilityPermission: 'never',
    accessibilityRequestPending: false,
    launchOnLogin: false,
    launchOnLoginPending: false,
    launchOnLoginError: null,
    analyticsEnabled: true,
    journeyDay: 0,
    gaugeState: 'locked',
    fuelValue: 4,
    fuelComparisonCopy: 'Learning your usual rhythm for this time of day',
    dashboardState: null,
    dashboardRevision: 0,
    syncState: 'never',
    bannerAccessibility: false,
    founderEmailDraft: '',
    settingsTab: 'account',
    activeWindow: 'onboarding',
    trackingPaused: false,
    savingPaused: false,
    vitals: emptyVitals(),
    updateState: { status: 'idle' },
    user: { deviceId: '', isFounder: false, installedAt: new Date() },
    bootStatus: 'loading',
    bootError: null,
  }
}

export const useStore = create<StoreState>()(
  persist(
    (set, get) => ({
      ...initialStoreData(),

      setOnboardingStage(stage) {
        logInfo('store.setOnboardingStage', 'stage change', {
          from: get().onboardingStage,
          to: stage,
        })
        set({ onboardingStage: stage })
      },
      setActiveWindow: (activeWindow) => set({ activeWindow }),
      setSettingsTab: (settingsTab) => set({ settingsTab }),
      setFounderEmailDraft: (founderEmailDraft) => set({ founderEmailDraft }),
      setTrackingPaused: (trackingPaused) => set({ trackingPaused }),
      openRawLog: () => set({ activeWindow: 'raw-log' }),

      async loadAnalyticsSettings() {
        const settings = await backendBridge.getSettings()
        const enabled = (settings ?? {})['analytics_enabled'] !== 'false'
        set({ analyticsEnabled: enabled })
        setAnalyticsEnabled(enabled)
      },

      async setAnalyticsEnabledPreference(v) {
        const old = get().analyticsEnabled
        set({ analyticsEnabled: v })
        setAnalyticsEnabled(v)
        try {
          await backendBridge.setSetting('analytics_enabled', v ? 'true' : 'false')
        } catch (e) {
          set({ analyticsEnabled: old })
          setAnalyticsEnabled(old)
          throw e
        }
        // The other page of the app keeps its own analytics client: tell it.
        broadcastAnalyticsPreference(v)
      },

      hydrateFromLifecycle(l) {
        const permission = normalizePermission(l.accessibility_permission)
        const before = get().accessibilityPermission
        if (permission !== before) {
          logInfo('store.hydrateFromLifecycle', 'permission change', {
            accessibility: { from: before, to: permission, raw: l.accessibility_permission },
          })
        }
        set((s) => ({
          accessibilityPermission: permission,
          launchOnLogin: l.launch_on_login,
          launchOnLoginError: l.launch_on_login ? null : s.launchOnLoginError,
          trackingPaused: l.tracking_paused,
          savingPaused: l.tray_state === 'storage',
          syncState: normalizeSyncStatus(l.sync_status),
          bannerAccessibility: permission === 'denied',
        }))
      },

      hydrateFromDashboard(d) {
        const email = typeof d.founderEmail === 'string' ? d.founderEmail : undefined
        // A record equal to the last one keeps the objects already held, so only
        // what reads the revision sees the update.
        set((s) => ({
          journeyDay: d.journeyDay,
          gaugeState: d.gaugeLocked ? 'locked' : 'active',
          fuelValue: d.fuelValue,
          fuelComparisonCopy: d.fuelComparisonCopy,
          dashboardState: replaceEqualDeep(s.dashboardState, d),
          dashboardRevision: s.dashboardRevision + 1,
          syncState: normalizeSyncStatus(d.syncStatus),
          founderEmailDraft: email !== undefined ? email : s.founderEmailDraft,
          vitals: replaceEqualDeep(s.vitals, normalizeVitals(d.vitals)),
          user: replaceEqualDeep(s.user, {
            deviceId: d.deviceId,
            ...(email !== undefined ? { email } : {}),
            isFounder: email !== undefined,
            installedAt: new Date(d.installedAtUtc * 1000),
          }),
        }))
      },

      async checkForUpdates() {
        set({ updateState: { status: 'checking' } })
        const final = await updateController.check((patch: UpdatePatch) =>
          set((s) => ({ updateState: { ...s.updateState, ...patch } })),
        )
        set({ updateState: final })
        const result =
          final.status === 'available' ? 'available' : final.status === 'error' ? 'error' : 'none'
        trackEvent('update_check_completed', { result })
      },

      async installUpdate() {
        try {
          await updateController.downloadInstallAndRelaunch((patch) =>
            set((s) => ({ updateState: { ...s.updateState, ...patch } })),
          )
        } catch (e) {
          set({ updateState: { status: 'error', error: failureText(e), checkedAt: Date.now() } })
          trackEvent('update_install_failed', { error_kind: 'unknown' })
          throw e
        }
      },

      async syncPermissionsFromOs(reason = 'unspecified') {
        const step = 'store.syncPermissionsFromOs'
        const before = get().accessibilityPermission
        if (!reason.includes('poll')) {
          logInfo(step, 'start', { reason, ui_a11y_before: before, stage: get().onboardingStage })
        }
        try {
          const perms = await backendBridge.refreshPermissions()
          logInfo(step, 'refresh_permissions ok', {
            accessibility_permission: perms.accessibility_permission,
          })
          const lifecycle = await backendBridge.getLifecycleState()
          get().hydrateFromLifecycle(lifecycle)
          const s = get()
          logUiSnapshot(step, {
            onboardingStage: s.onboardingStage,
            activeWindow: s.activeWindow,
            accessibilityPermission: s.accessibilityPermission,
          })
        } catch (e) {
          logError(step, 'failed', e, { ui_a11y_before: before })
          throw e
        }
      },

      async refreshDashboard() {
        try {
          const d = await backendBridge.getDashboardState()
          get().hydrateFromDashboard(d)
        } catch (e) {
          console.error('refreshDashboard', e)
        }
      },

      async completeOnboarding() {
        const step = 'store.completeOnboarding'
        logInfo(step, 'start', {
          stage: get().onboardingStage,
          accessibility: get().accessibilityPermission,
        })
        try {
          await backendBridge.setOnboardingComplete(true)
        } catch (e) {
          logError(step, 'failed', e)
          throw e
        }
        set({ onboardingStage: 'complete', activeWindow: 'dashboard' })
        logUiSnapshot(step, snapshotData(get()))
      },

      async grantAccessibility() {
        const step = 'store.grantAccessibility'
        const p = get().accessibilityPermission
        logInfo(step, 'click', { ui_state: p })
        set({ accessibilityRequestPending: true })
        try {
          if (p === 'granted') {
            logInfo(step, 'already granted — re-sync only')
            await get().syncPermissionsFromOs()
            return
          }
          if (p === 'denied') {
            logInfo(step, 'opening accessibility settings')
            await backendBridge.openAccessibilitySettings()
          } else {
            logInfo(step, 'request_accessibility_permission')
            const status = await backendBridge.requestAccessibilityPermission()
            logInfo(step, 'request returned', { status })
          }
          await get().syncPermissionsFromOs()
          logInfo(step, 'done', { ui_state_after: get().accessibilityPermission })
        } catch (e) {
          logError(step, 'failed', e, { ui_state: p })
        } finally {
          set({ accessibilityRequestPending: false })
        }
      },

      async enableLaunchOnLoginForOnboarding() {
        const step = 'store.enableLaunchOnLoginForOnboarding'
        if (get().launchOnLogin) {
          set({ launchOnLoginError: null })
          return
        }
        logInfo(step, 'start')
        set({ launchOnLoginPending: true, launchOnLoginError: null })
        try {
          await backendBridge.setLaunchOnLogin(true)
          const lifecycle = await backendBridge.getLifecycleState()
          get().hydrateFromLifecycle(lifecycle)
          set({ launchOnLogin: true, launchOnLoginError: null })
          logInfo(step, 'done')
        } catch (e) {
          logError(step, 'failed', e)
          set({ launchOnLogin: false, launchOnLoginError: failureText(e) })
        } finally {
          set({ launchOnLoginPending: false })
        }
      },

      async saveFounderEmail() {
        const email = get().founderEmailDraft.trim()
        try {
          await backendBridge.saveFounderEmail(email)
        } catch (e) {
          console.error('saveFounderEmail', e)
          throw e
        }
        set((s) => ({ founderEmailDraft: email, user: { ...s.user, email, isFounder: true } }))
        trackEvent('founder_email_saved')
      },

      async withdrawAllData() {
        trackEvent('withdraw_started')
        try {
          await backendBridge.withdrawAllData()
        } catch (e) {
          // Only the server's delete failed: the data on this device is gone, and
          // the dashboard must not go on showing it.
          if (failureText(e).startsWith(WITHDRAW_REMOTE_FAILED_PREFIX))
            await get().refreshDashboard()
          trackEvent('withdraw_failed', { error_kind: 'unknown' })
          throw e
        }
        await get().refreshDashboard()
        trackEvent('withdraw_completed')
      },

      applyDevProfile(id) {
        if (!isDevProfileId(id)) {
          console.error('applyDevProfile: unknown id', id)
          return
        }
        const patch = devProfilePatch(id)
        if (patch) set(patch as Partial<StoreState>)
      },
    }),
    {
      name: STORE_PERSIST_KEY,
      version: 0,
      storage: createJSONStorage(() => unchangedWritesSkipped(localStorage)),
      partialize: (s) => ({ journeyDay: s.journeyDay }),
      // A stale or tampered record restores nothing but a finite journey day.
      merge: (persisted, current) => {
        const day = (persisted as { journeyDay?: unknown } | null)?.journeyDay
        return typeof day === 'number' && Number.isFinite(day)
          ? { ...current, journeyDay: day }
          : current
      },
    },
  ),
)

function snapshotData(s: StoreState): Record<string, unknown> {
  const data: Record<string, unknown> = {}
  for (const [k, v] of Object.entries(s)) if (typeof v !== 'function') data[k] = v
  return data
}
