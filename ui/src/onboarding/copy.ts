// The texts of the onboarding flow that depend on the desktop. Input timing comes
// from the X server's RECORD extension, so access is "granted" when the X session
// offers it; no settings switch grants it, and the texts say what helps instead.
import type { PermissionState } from '@/bridge/types'

export const permissionCopy = {
  body: 'On Linux, this comes from your X11 session when its X server offers the RECORD extension. Brimcast uses it to receive timing events in the background, not to read what you type.',
  pending:
    "We'll check your desktop session. If access is missing, log in to an X11 session instead of Wayland, then return here. Continue unlocks only after the X server confirms access.",
  retry:
    "Log in to an X11 session or enable the X server's RECORD extension, then return here. We'll check again automatically.",
  granted:
    'Timing access is on. Brimcast can receive timing events, but it still never reads the words you type.',
  continueNotGranted:
    'Open Settings to check access, use an X11 session if needed, then return here. Continue unlocks after the X server confirms access.',
  continueGranted: 'Brimcast can now learn from timing metadata in the background.',
  actionNever: 'Open Settings',
} as const

export const launchAtLoginCopy = {
  body: "Brimcast needs to start when you log in so it can learn your normal rhythm without you opening the app manually. It adds itself to your desktop's startup applications when this is enabled.",
  error:
    "Brimcast could not add itself to your startup applications. Try again, or add Brimcast in your desktop's startup applications settings.",
} as const

/** The permission row's description for each state. */
export function permissionDescription(state: PermissionState): string {
  if (state === 'granted') return permissionCopy.granted
  if (state === 'denied') return permissionCopy.retry
  return permissionCopy.pending
}
