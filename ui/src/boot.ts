// The boot sequence each page runs once: read the native state, fill the store,
// start analytics and subscribe to the native events. A boot that fails leaves
// `bootStatus` "failed" with its text, no screen chosen from state it could not
// read, and no subscription of its own: the page may run it again.
import {
  identifyAnalyticsUser,
  initAnalytics,
  reportException,
  trackEvent,
} from '@/analytics/client'
import type { SessionTracker } from '@/analytics/sessionTracker'
import { backendBridge } from '@/bridge/backendBridge'
import { buildConfig } from '@/config'
import { logError, logInfo } from '@/onboarding/onboardingLogger'
import type { Unlisten } from '@/shell'
import { useStore } from '@/store'
import { failureText } from '@/update/updateController'

export interface BootContext {
  tracker: SessionTracker
  /** Keeps an unsubscribe function for the page's teardown. */
  keep(unlisten: Unlisten): void
  projectKey?: string
  /** The tray popover page: onboarding belongs to the main window and is not reported here. */
  popover?: boolean
}

export async function bootPage(ctx: BootContext): Promise<void> {
  const store = useStore
  // This attempt's subscriptions go to the page only once it has succeeded.
  const made: Unlisten[] = []
  const keep = (u: Unlisten) => made.push(u)
  try {
    logInfo('App.init', 'start')
    logInfo('App.init', 'refresh_permissions')
    const perms = await backendBridge.refreshPermissions()
    logInfo('App.init', 'refresh_permissions ok', { ...perms })

    const lifecycle = await backendBridge.getLifecycleState()
    const dashboard = await backendBridge.getDashboardState()

    store.getState().hydrateFromLifecycle(lifecycle)
    store.getState().hydrateFromDashboard(dashboard)

    let analyticsPreference = false
    try {
      await store.getState().loadAnalyticsSettings()
      analyticsPreference = store.getState().analyticsEnabled
    } catch (e) {
      logError('App.analytics', 'settings load failed', e)
      // The client starts switched off: the store says the same.
      store.setState({ analyticsEnabled: false })
    }

    initAnalytics({
      projectKey: ctx.projectKey ?? buildConfig.posthogKey,
      enabled: analyticsPreference,
      debugMode: false,
    })
    identifyAnalyticsUser(dashboard.deviceId)

    keep(await backendBridge.onMainWindowShown((surface) => ctx.tracker.show(surface)))
    keep(await backendBridge.onMainWindowHidden(() => ctx.tracker.hide()))

    if (lifecycle.onboarding_complete) {
      logInfo('App.init', 'route → dashboard (onboarding_complete)')
      store.setState({ onboardingStage: 'complete', activeWindow: 'dashboard' })
    } else {
      logInfo('App.init', 'route → onboarding')
      store.setState({ activeWindow: 'onboarding' })
      const stage = store.getState().onboardingStage
      if (!ctx.popover) ctx.tracker.show('onboarding')
      if (!ctx.popover && typeof stage === 'number') {
        if (stage === 1) trackEvent('onboarding_started')
        trackEvent('onboarding_step_viewed', { step: String(stage) })
      }
    }

    keep(await backendBridge.onStartupMode(handleStartupMode))
    keep(await backendBridge.onNavigate(({ route }) => handleNavigate(route)))
    keep(
      await backendBridge.onLifecycleUpdated((l) => {
        logInfo('App.lifecycleUpdated', 'event')
        store.getState().hydrateFromLifecycle(l)
      }),
    )
    keep(await backendBridge.onDashboardUpdated((d) => store.getState().hydrateFromDashboard(d)))
    keep(await backendBridge.onDevFixture((id) => store.getState().applyDevProfile(id)))

    for (const u of made.splice(0)) ctx.keep(u)
    store.setState({ bootStatus: 'ready', bootError: null })
    logInfo('App.init', 'done')
  } catch (e) {
    for (const u of made.splice(0)) u()
    store.setState({ bootStatus: 'failed', bootError: failureText(e) })
    reportException(e, 'app_boot')
    logError('App.init', 'failed', e)
  }
}

export function handleStartupMode(mode: unknown): void {
  logInfo('App.startupMode', 'event', { mode })
  if (mode === 'onboarding') useStore.setState({ activeWindow: 'onboarding' })
  else useStore.setState({ onboardingStage: 'complete', activeWindow: 'dashboard' })
}

export function handleNavigate(route: string): void {
  if (route === 'dashboard') useStore.setState({ activeWindow: 'dashboard' })
  else if (route === 'settings') useStore.setState({ activeWindow: 'settings' })
}

/** The analytics surface of a main-window view. */
export function analyticsSurface(activeWindow: string): string {
  return activeWindow === 'raw-log' ? 'data_inspector' : activeWindow
}
