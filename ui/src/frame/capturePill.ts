import type { PermissionState } from '@/bridge/types'

export type CapturePillKind = 'permission' | 'paused' | 'storage' | 'active'

export const capturePillText: Readonly<Record<CapturePillKind, { label: string; detail: string }>> =
  Object.freeze({
    permission: {
      label: 'Access needed',
      detail: 'Keyboard timing is paused until access is restored.',
    },
    paused: {
      label: 'Capture paused',
      detail: 'Brimcast is not collecting timing patterns right now.',
    },
    storage: {
      label: 'Saving paused',
      detail:
        'Brimcast cannot write its data file right now; recent minutes are kept until it can.',
    },
    active: { label: 'Capture active', detail: 'Brimcast is learning from timing patterns.' },
  })

export function capturePillKind(s: {
  bannerAccessibility: boolean
  accessibilityPermission: PermissionState
  trackingPaused: boolean
  savingPaused: boolean
}): CapturePillKind {
  if (s.bannerAccessibility || s.accessibilityPermission !== 'granted') return 'permission'
  if (s.trackingPaused) return 'paused'
  if (s.savingPaused) return 'storage'
  return 'active'
}
