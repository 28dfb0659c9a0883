import { useEffect, useRef } from 'react'
import { setAnalyticsEnabled, trackEvent } from '@/analytics/client'
import { watchAnalyticsPreference } from '@/analytics/optOutSync'
import { createSessionTracker, windowTimers, type SessionTracker } from '@/analytics/sessionTracker'
import { backendBridge } from '@/bridge/backendBridge'
import { DashboardScenariosDialog } from '@/dashboard/DashboardScenariosDialog'
import { AppLayout } from '@/frame/AppLayout'
import { BootFailure } from '@/frame/BootFailure'
import { skipWhileRunning } from '@/lib/skipWhileRunning'
import { logError, logInfo } from '@/onboarding/onboardingLogger'
import type { Unlisten } from '@/shell'
import { useStore } from '@/store'
import { TrayPopoverView } from '@/tray/TrayPopoverView'
import { WindowRouter } from '@/WindowRouter'
import { analyticsSurface, bootPage, type BootContext } from './boot'

export const PERMISSION_POLL_MS = 2000
export const UPDATE_FIRST_CHECK_MS = 30_000
export const UPDATE_INTERVAL_MS = 14_400_000

function isTrayPopoverPage(): boolean {
  return new URLSearchParams(window.location.search).get('trayPopover') === 'today'
}

function applyAnalyticsPreference(enabled: boolean) {
  useStore.setState({ analyticsEnabled: enabled })
  setAnalyticsEnabled(enabled)
}

export function App() {
  const popover = isTrayPopoverPage()
  const trackerRef = useRef<SessionTracker | null>(null)
  const bootRef = useRef<BootContext | null>(null)

  // Boot once per page; teardown cancels every subscription made so far.
  useEffect(() => {
    const tracker = createSessionTracker({ track: trackEvent, timers: windowTimers })
    trackerRef.current = tracker
    const subs: Unlisten[] = []
    let torn = false
    const keep = (u: Unlisten) => (torn ? u() : subs.push(u))
    bootRef.current = { tracker, keep, popover }
    void bootPage(bootRef.current)

    // The analytics switch made in another page reaches this one too.
    const stopWatching = watchAnalyticsPreference(applyAnalyticsPreference)
    void backendBridge
      .onAnalyticsUpdated(applyAnalyticsPreference)
      .then(keep)
      .catch(() => {})

    return () => {
      torn = true
      stopWatching()
      for (const u of subs.splice(0)) u()
      tracker.dispose()
    }
  }, [popover])

  const activeWindow = useStore((s) => s.activeWindow)
  const onboardingStage = useStore((s) => s.onboardingStage)
  const bannerAccessibility = useStore((s) => s.bannerAccessibility)
  const accessibilityPermission = useStore((s) => s.accessibilityPermission)
  const bootStatus = useStore((s) => s.bootStatus)
  const bootError = useStore((s) => s.bootError)

  useEffect(() => {
    trackerRef.current?.view(analyticsSurface(activeWindow))
  }, [activeWindow])

  // Focus re-sync (main window only).
  useEffect(() => {
    if (popover) return
    const onFocus = () => {
      logInfo('App.focus', 'window focused — sync permissions')
      void (async () => {
        try {
          await useStore.getState().syncPermissionsFromOs('window-focus')
          await useStore.getState().refreshDashboard()
        } catch (e) {
          logError('App.focus', 'sync failed', e)
        }
      })()
    }
    window.addEventListener('focus', onFocus)
    return () => window.removeEventListener('focus', onFocus)
  }, [popover])

  // Permission poll while the dashboard shows the accessibility banner.
  const pollActive =
    !popover &&
    activeWindow === 'dashboard' &&
    onboardingStage === 'complete' &&
    bannerAccessibility &&
    accessibilityPermission === 'denied'
  useEffect(() => {
    if (!pollActive) return
    logInfo('App.dashboardA11yPoll', 'start')
    // A tick is skipped while the previous pass has not answered yet.
    const pass = skipWhileRunning(async () => {
      try {
        await useStore.getState().syncPermissionsFromOs('dashboard-a11y-poll')
        await useStore.getState().refreshDashboard()
      } catch (e) {
        logError('App.dashboardA11yPoll', 'sync failed', e)
      }
    })
    pass()
    const id = window.setInterval(pass, PERMISSION_POLL_MS)
    return () => {
      window.clearInterval(id)
      logInfo('App.dashboardA11yPoll', 'stop')
    }
    // The four inputs restart the poll whenever one of them changes.
  }, [pollActive, activeWindow, onboardingStage, bannerAccessibility, accessibilityPermission])

  // Update checks while the dashboard is shown.
  const updatesActive = !popover && onboardingStage === 'complete' && activeWindow === 'dashboard'
  useEffect(() => {
    if (!updatesActive) return
    let interval: number | undefined
    const check = () =>
      void useStore
        .getState()
        .checkForUpdates()
        .catch(() => {})
    const first = window.setTimeout(() => {
      check()
      interval = window.setInterval(check, UPDATE_INTERVAL_MS)
    }, UPDATE_FIRST_CHECK_MS)
    return () => {
      window.clearTimeout(first)
      if (interval !== undefined) window.clearInterval(interval)
    }
  }, [updatesActive])

  if (popover) return <TrayPopoverView />

  // Until the first reads are in, no screen (and no frame of one) is chosen: an
  // onboarded user is never shown first-run onboarding because the native state
  // could not be read.
  if (bootStatus !== 'ready') {
    const retry = async () => {
      if (bootRef.current) await bootPage(bootRef.current)
    }
    return (
      <div className="h-full w-full overflow-hidden bg-background">
        {bootStatus === 'failed' ? <BootFailure error={bootError ?? ''} onRetry={retry} /> : null}
      </div>
    )
  }

  const onboardingShown = onboardingStage !== 'complete' && activeWindow === 'onboarding'
  return (
    <div className="h-full w-full overflow-hidden">
      <AppLayout
        variant={onboardingShown ? 'onboarding' : 'main'}
        progressStep={typeof onboardingStage === 'number' ? onboardingStage : undefined}
      >
        <WindowRouter />
      </AppLayout>
      <DashboardScenariosDialog />
    </div>
  )
}
