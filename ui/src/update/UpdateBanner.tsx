// The dashboard's last banner: an update on offer, its download and restart, or a
// failed check with a way to try again.
import { RefreshCw } from 'lucide-react'
import { useState } from 'react'
import { Button } from '@/components/ui/button'
import { cn } from '@/lib/cn'
import { useStore } from '@/store'
import { UpdateDialog } from './UpdateDialog'
import { bannerDetail, bannerHeadline, bannerVisible } from './updateTexts'

export function UpdateBanner() {
  const state = useStore((s) => s.updateState)
  const [dialogOpen, setDialogOpen] = useState(false)
  if (!bannerVisible(state) && !dialogOpen) return null
  const failed = state.status === 'error'
  return (
    <>
      {bannerVisible(state) ? (
        <div
          data-testid="update-banner"
          className="flex items-center gap-3 rounded-xl border border-border bg-surface-elevated/[0.92] px-4 py-3 shadow-card"
        >
          <span
            className={cn(
              'flex h-8 w-8 shrink-0 items-center justify-center rounded-full',
              failed ? 'bg-warning-soft text-warning' : 'bg-surface-input text-ink-mid',
            )}
          >
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
          </span>
          <p data-testid="update-banner-text" className="min-w-0 flex-1 text-small text-ink-mid">
            <strong className="font-semibold text-ink-hi">{bannerHeadline(state)}</strong>{' '}
            {bannerDetail(state)}
          </p>
          {state.status === 'available' ? (
            <Button size="sm" onClick={() => setDialogOpen(true)}>
              Update
            </Button>
          ) : null}
          {failed ? (
            <Button
              size="sm"
              variant="ghost"
              onClick={() => void useStore.getState().checkForUpdates()}
            >
              Try again
            </Button>
          ) : null}
        </div>
      ) : null}
      <UpdateDialog open={dialogOpen} onOpenChange={setDialogOpen} />
    </>
  )
}
