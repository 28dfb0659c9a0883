// Turns window visibility into session events: one session from `show` to `hide`,
// the engaged event only when the window stays shown for the whole delay.

export interface SessionTimers {
  set(fn: () => void, ms: number): unknown
  clear(handle: unknown): void
}

export interface SessionTrackerOptions {
  track: (name: string, props?: Record<string, unknown>) => void
  timers: SessionTimers
  engagedAfterMs?: number
}

export interface SessionTracker {
  show(surface: string): boolean
  view(surface: string): boolean
  hide(): boolean
  dispose(): void
}

export function durationBucket(ms: number): '60s' | '180s' | '600s' {
  if (ms >= 600_000) return '600s'
  if (ms >= 180_000) return '180s'
  return '60s'
}

export function createSessionTracker({
  track,
  timers,
  engagedAfterMs = 60_000,
}: SessionTrackerOptions): SessionTracker {
  let cancel: (() => void) | null = null
  let lastViewed: string | null = null

  function view(surface: string): boolean {
    if (!cancel || surface === lastViewed) return false
    lastViewed = surface
    if (surface === 'dashboard') track('dashboard_viewed', { surface: 'dashboard' })
    else if (surface === 'settings') track('settings_viewed', { surface: 'settings' })
    else if (surface === 'data_inspector') track('data_inspector_opened')
    return true
  }

  function end(): boolean {
    if (!cancel) return false
    cancel()
    cancel = null
    lastViewed = null
    return true
  }

  return {
    show(surface) {
      if (cancel) return false
      track('desktop_app_opened', { surface })
      track('desktop_session_started', { surface })
      const handle = timers.set(() => {
        track('desktop_session_engaged', {
          surface,
          duration_bucket: durationBucket(engagedAfterMs),
        })
      }, engagedAfterMs)
      cancel = () => timers.clear(handle)
      view(surface)
      return true
    },
    view,
    hide: end,
    dispose() {
      end()
    },
  }
}

/** The window's own one-shot timers. */
export const windowTimers: SessionTimers = {
  set: (fn, ms) => window.setTimeout(fn, ms),
  clear: (h) => window.clearTimeout(h as number),
}
