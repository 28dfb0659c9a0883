// The update flow's controller: check the feed, then download, install and relaunch.
// The full flow (progress, signatures, banner) comes with the update screen; this
// is the part the store drives today.
import { backendBridge } from '@/bridge/backendBridge'

export type UpdateStatus =
  'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'installing' | 'error' | 'none'

export interface UpdateState {
  status: UpdateStatus
  version?: string
  notes?: string
  error?: string
  checkedAt?: number
  [key: string]: unknown
}

export type UpdatePatch = Partial<UpdateState>

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

export async function checkForUpdate(onProgress: (p: UpdatePatch) => void): Promise<UpdateState> {
  onProgress({ status: 'checking' })
  try {
    const offer = (await backendBridge.checkForUpdate()) as { version?: unknown } | null
    const checkedAt = Date.now()
    if (offer && typeof offer === 'object' && typeof offer.version === 'string') {
      return { status: 'available', version: offer.version, checkedAt }
    }
    return { status: 'none', checkedAt }
  } catch (e) {
    return { status: 'error', error: message(e), checkedAt: Date.now() }
  }
}

export async function downloadInstallAndRelaunch(
  onProgress: (p: UpdatePatch) => void,
): Promise<void> {
  onProgress({ status: 'downloading' })
  await backendBridge.downloadAndInstallUpdate()
  onProgress({ status: 'installing' })
  await backendBridge.restartApp()
}
