// The update flow's controller: a single-flight check of the update feed and a
// single-flight download, install and relaunch, over the shell's updater and
// process commands. Progress goes out as partial states that the store merges
// into `updateState`.
import { backendBridge, type UpdateDownloadEvent, type UpdateOffer } from '@/bridge/backendBridge'

export type UpdateStatus =
  'idle' | 'checking' | 'available' | 'downloading' | 'installing' | 'error'

export interface UpdateState {
  status: UpdateStatus
  currentVersion?: string
  nextVersion?: string
  notes?: string
  checkedAt?: number
  progressPct?: number
  error?: string
}

export type UpdatePatch = Partial<UpdateState>
export type UpdateProgress = (patch: UpdatePatch) => void

/** What the controller needs of the shell; the bridge by default, a fake in tests. */
export interface UpdaterPort {
  check(): Promise<UpdateOffer | null>
  download(offer: UpdateOffer, onEvent: (e: UpdateDownloadEvent) => void): Promise<void>
  install(offer: UpdateOffer): Promise<void>
  restart(): Promise<void>
}

export const NO_UPDATE_AVAILABLE = 'No Brimcast update is available.'

export function failureText(e: unknown): string {
  if (e instanceof Error) return e.message
  return String(e)
}

export interface UpdateController {
  check(onProgress: UpdateProgress): Promise<UpdateState>
  downloadInstallAndRelaunch(onProgress: UpdateProgress): Promise<void>
}

/** While a run is under way, callers share its promise instead of starting another. */
function singleFlight<T>(run: (onProgress: UpdateProgress) => Promise<T>) {
  let running: Promise<T> | null = null
  return (onProgress: UpdateProgress): Promise<T> => {
    if (running) return running
    running = run(onProgress).finally(() => {
      running = null
    })
    return running
  }
}

export function createUpdateController(
  port: UpdaterPort,
  now: () => number = Date.now,
): UpdateController {
  let offer: UpdateOffer | null = null

  const availableState = (o: UpdateOffer): UpdateState => ({
    status: 'available',
    currentVersion: o.currentVersion,
    nextVersion: o.version,
    notes: o.body ?? '',
    checkedAt: now(),
  })

  async function runCheck(onProgress: UpdateProgress): Promise<UpdateState> {
    onProgress({ status: 'checking' })
    try {
      const found = await port.check()
      if (!found) {
        offer = null
        return { status: 'idle', checkedAt: now() }
      }
      offer = found
      const state = availableState(found)
      onProgress(state)
      return state
    } catch (e) {
      offer = null
      const state: UpdateState = { status: 'error', error: failureText(e), checkedAt: now() }
      onProgress(state)
      return state
    }
  }

  const check = singleFlight(runCheck)

  async function runInstall(onProgress: UpdateProgress): Promise<void> {
    try {
      let current = offer
      if (!current) {
        const state = await check(onProgress)
        current = offer
        if (state.status !== 'available' || !current) throw new Error(NO_UPDATE_AVAILABLE)
      }
      const base = availableState(current)
      let downloaded = 0
      let total: number | undefined
      await port.download(current, (event) => {
        if (event.event === 'Started') {
          downloaded = 0
          total = event.data?.contentLength ?? undefined
          onProgress({
            ...base,
            status: 'downloading',
            progressPct: total !== undefined ? 0 : undefined,
          })
        } else if (event.event === 'Progress') {
          downloaded += event.data?.chunkLength ?? 0
          onProgress({
            ...base,
            status: 'downloading',
            progressPct:
              total !== undefined && total > 0
                ? Math.min(99, Math.round((downloaded / total) * 100))
                : undefined,
          })
        } else {
          onProgress({ ...base, status: 'downloading', progressPct: 100 })
        }
      })
      onProgress({ ...base, status: 'installing', progressPct: 100 })
      await port.install(current)
      offer = null
      await port.restart()
    } catch (e) {
      offer = null
      throw e
    }
  }

  const downloadInstallAndRelaunch = singleFlight(runInstall)

  return { check, downloadInstallAndRelaunch }
}

export const bridgeUpdaterPort: UpdaterPort = {
  check: () => backendBridge.checkForUpdate(),
  download: (offer, onEvent) => backendBridge.downloadUpdate(offer, onEvent),
  install: (offer) => backendBridge.installUpdate(offer),
  restart: () => backendBridge.restartApp(),
}

export const updateController = createUpdateController(bridgeUpdaterPort)
