// The one status banner above the dashboard (or none): lost keyboard access, paused
// tracking, failing sync, else the update flow's banner.
import { memo, type ReactNode } from 'react'
import { trackEvent } from '@/analytics/client'
import { backendBridge } from '@/bridge/backendBridge'
import { Button } from '@/components/ui/button'
import { cn } from '@/lib/cn'
import { useStore } from '@/store'
import type { ScenarioBanners } from './scenarioGenerator'
import { UpdateBannerSlot } from './UpdateBannerSlot'

export interface BannerProps {
  variant: 'alert' | 'warn'
  glyph: string
  message: ReactNode
  action?: string
  onAction?: () => void
}

export function Banner({ variant, glyph, message, action, onAction }: BannerProps) {
  return (
    <div
      role={variant === 'alert' ? 'alert' : 'status'}
      data-banner={variant}
      className={cn(
        'flex items-center gap-4 rounded-xl border px-4 py-3 text-small',
        variant === 'alert'
          ? 'border-error/60 bg-error-soft text-error'
          : 'border-warning/60 bg-warning-soft text-warning',
      )}
    >
      <span
        aria-hidden="true"
        className={cn(
          'flex h-7 w-7 shrink-0 items-center justify-center rounded-pill text-small font-semibold',
          variant === 'alert' ? 'bg-error text-white' : 'bg-warning text-background',
        )}
      >
        {glyph}
      </span>
      <p className="min-w-0 flex-1 leading-snug">{message}</p>
      {action && (
        <Button variant="ghost" size="sm" className="shrink-0" onClick={onAction}>
          {action}
        </Button>
      )}
    </div>
  )
}

/** Resumes tracking; a failure re-reads the stored state so the banner shows the truth. */
export async function resumeTracking(): Promise<void> {
  try {
    await backendBridge.setTrackingPaused(false)
  } catch (e) {
    console.error('set_tracking_paused', e)
    try {
      useStore.getState().hydrateFromLifecycle(await backendBridge.getLifecycleState())
    } catch (again) {
      console.error('get_lifecycle_state', again)
    }
    return
  }
  useStore.getState().setTrackingPaused(false)
  trackEvent('tracking_resumed', { source_location: 'dashboard_banner' })
}

export interface DashboardBannersProps {
  override?: ScenarioBanners | null
}

export const DashboardBanners = memo(function DashboardBanners({
  override,
}: DashboardBannersProps) {
  const storeAccessibility = useStore((s) => s.bannerAccessibility)
  const storePaused = useStore((s) => s.trackingPaused)
  const storeSync = useStore((s) => s.syncState)
  const accessibility = override?.bannerAccessibility ?? storeAccessibility
  const paused = override?.trackingPaused ?? storePaused
  const sync = override?.syncState ?? storeSync
  const actions = !override

  if (accessibility) {
    return (
      <Banner
        variant="alert"
        glyph="!"
        message={
          <>
            <strong className="font-semibold">Brimcast can&apos;t read your keyboard.</strong>{' '}
            Tracking is paused. Re-grant accessibility access to continue.
          </>
        }
        {...(actions && {
          action: 'Open Settings',
          onAction: () => void useStore.getState().grantAccessibility(),
        })}
      />
    )
  }
  if (paused) {
    return (
      <Banner
        variant="warn"
        glyph="II"
        message={
          <>
            <strong className="font-semibold">Tracking is paused.</strong> Resume when you want
            Brimcast to keep learning from private timing patterns.
          </>
        }
        {...(actions && { action: 'Resume', onAction: () => void resumeTracking() })}
      />
    )
  }
  if (sync === 'failing') {
    return (
      <Banner
        variant="warn"
        glyph="⟳"
        message={
          <>
            <strong className="font-semibold">Sync paused.</strong> Retrying. Your data is safe
            locally.
          </>
        }
      />
    )
  }
  if (override && override.showUpdateBanner === false) return null
  return <UpdateBannerSlot />
})
