// What the update dialog, the dashboard banner and the Settings row say for an
// update state: pure functions, so every text is tested without rendering.
import type { UpdateState } from './updateController'

export function isUpdateBusy(s: UpdateState): boolean {
  return s.status === 'checking' || s.status === 'downloading' || s.status === 'installing'
}

function hasPercent(s: UpdateState): s is UpdateState & { progressPct: number } {
  return typeof s.progressPct === 'number' && Number.isFinite(s.progressPct) && s.progressPct !== 0
}

export function dialogTitle(s: UpdateState): string {
  return s.status === 'error' ? 'Update failed' : 'Update Brimcast'
}

export function dialogDescription(s: UpdateState): string {
  switch (s.status) {
    case 'downloading':
      return 'Downloading the update. Brimcast will restart when installation begins.'
    case 'installing':
      return 'Installing the update. Brimcast will reopen automatically.'
    case 'error':
      return (
        s.error ||
        'Brimcast could not install the update. Try again when your connection is stable.'
      )
    default:
      return `Brimcast will close, install${s.nextVersion ? ` version ${s.nextVersion}` : ''}, and reopen automatically.`
  }
}

/** The dialog's progress value, or null when no bar is shown. */
export function dialogProgressValue(s: UpdateState): number | null {
  if (s.status !== 'downloading' && s.status !== 'installing') return null
  if (typeof s.progressPct === 'number') return s.progressPct
  return s.status === 'downloading' ? 12 : 0
}

export function progressBarWidth(value: number): number {
  return Math.min(100, Math.max(8, value))
}

export function bannerVisible(s: UpdateState): boolean {
  return s.status !== 'idle' && s.status !== 'checking'
}

export function bannerHeadline(s: UpdateState): string {
  switch (s.status) {
    case 'available':
      return 'Brimcast update available.'
    case 'installing':
      return 'Restarting Brimcast...'
    case 'error':
      return 'Update check failed.'
    default:
      return 'Updating Brimcast...'
  }
}

export function bannerDetail(s: UpdateState): string {
  const prefix = s.nextVersion ? `Version ${s.nextVersion}. ` : ''
  switch (s.status) {
    case 'available':
      return prefix + 'Update when you are ready. Brimcast will close, install, and reopen.'
    case 'error':
      return prefix + (s.error || 'You can try again from Settings.')
    case 'installing':
      return prefix + 'Brimcast will reopen automatically.'
    default:
      return prefix + (hasPercent(s) ? `${s.progressPct}% downloaded.` : 'Downloading the update.')
  }
}

export function settingsRowTitle(s: UpdateState, version: string): string {
  if (s.status === 'available' && s.nextVersion) return `Update available: ${s.nextVersion}`
  return `Brimcast version ${version}`
}

export function settingsRowSub(s: UpdateState): string {
  switch (s.status) {
    case 'downloading':
      return hasPercent(s) ? `${s.progressPct}% downloaded.` : 'Downloading the update.'
    case 'installing':
      return 'Installing the update. Brimcast will reopen automatically.'
    case 'error':
      return s.error || 'Update check failed. You can try again.'
    default:
      return 'Brimcast checks for updates quietly and asks before installing.'
  }
}

export function settingsCheckLabel(s: UpdateState): string {
  switch (s.status) {
    case 'checking':
      return 'Checking...'
    case 'downloading':
      return 'Downloading...'
    case 'installing':
      return 'Restarting...'
    default:
      return 'Check'
  }
}
