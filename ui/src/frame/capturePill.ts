import type { PermissionState } from '@/bridge/types'

export type CapturePillKind = 'permission' | 'paused' | 'active'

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
    active: { label: 'Capture active', detail: 'Brimcast is learning from timing patterns.' },
  })

export function capturePillKind(s: {
  bannerAccessibility: boolean
  accessibilityPermission: PermissionState
  trackingPaused: boolean
}): CapturePillKind {
  if (s.bannerAccessibility || s.accessibilityPermission !== 'granted') return 'permission'
  if (s.trackingPaused) return 'paused'
  return 'active'
}
