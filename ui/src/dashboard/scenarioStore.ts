// The chosen demo scenario (or none: live data), kept in local storage so it
// survives restarts and reaches every window of the app: another window's change
// arrives through the "storage" event.
import { useSyncExternalStore } from 'react'
import { isScenarioId } from './scenarioCatalog'

export const SCENARIO_STORAGE_KEY = 'brimcast.dashboardScenarioId'

type Listener = () => void

function readStored(): string | null {
  try {
    const v = localStorage.getItem(SCENARIO_STORAGE_KEY)
    return isScenarioId(v) ? v : null
  } catch {
    return null
  }
}

let current: string | null = readStored()
const listeners = new Set<Listener>()
let storageAttached = false

function notify() {
  for (const l of [...listeners]) l()
}

function onStorage(e: StorageEvent) {
  if (e.key !== SCENARIO_STORAGE_KEY && e.key !== null) return
  const next = readStored()
  if (next === current) return
  current = next
  notify()
}

export function getScenarioId(): string | null {
  return current
}

/** Stores a valid id, or removes the key for none; an invalid id means none. */
export function setScenarioId(id: string | null): void {
  const next = isScenarioId(id) ? id : null
  if (next === current) return
  current = next
  try {
    if (next === null) localStorage.removeItem(SCENARIO_STORAGE_KEY)
    else localStorage.setItem(SCENARIO_STORAGE_KEY, next)
  } catch {
    // Storage refused (private mode, quota): the choice still holds for this page.
  }
  notify()
}

export function subscribeScenario(listener: Listener): () => void {
  if (!storageAttached && typeof window !== 'undefined') {
    window.addEventListener('storage', onStorage)
    storageAttached = true
  }
  listeners.add(listener)
  return () => {
    listeners.delete(listener)
  }
}

export function useScenarioId(): string | null {
  return useSyncExternalStore(subscribeScenario, getScenarioId, getScenarioId)
}

/** Re-reads local storage (tests start every case from a clean page). */
export function reloadScenarioFromStorage(): void {
  current = readStored()
}
