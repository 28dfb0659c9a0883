// Carries the analytics on/off switch to every page of the app. Each page keeps its
// own analytics client, and the native lifecycle event reaches the main window
// only, so a change made in one page is announced to the others: through the
// shared local storage of the app's origin (a "storage" event fires in every other
// page) and, where the native side sends it, the "app://analytics-updated" event.
export const ANALYTICS_PREFERENCE_KEY = 'brimcast.analyticsEnabled'

export function broadcastAnalyticsPreference(enabled: boolean): void {
  try {
    // Remove first so the announcement fires even when the stored text is unchanged.
    localStorage.removeItem(ANALYTICS_PREFERENCE_KEY)
    localStorage.setItem(ANALYTICS_PREFERENCE_KEY, enabled ? 'true' : 'false')
  } catch {
    // Storage unavailable: other pages pick the setting up at their next start.
  }
}

/** Calls `apply` whenever another page announces a new preference. */
export function watchAnalyticsPreference(apply: (enabled: boolean) => void): () => void {
  const onStorage = (e: StorageEvent) => {
    if (e.key !== ANALYTICS_PREFERENCE_KEY) return
    if (e.newValue === 'true') apply(true)
    else if (e.newValue === 'false') apply(false)
  }
  window.addEventListener('storage', onStorage)
  return () => window.removeEventListener('storage', onStorage)
}
