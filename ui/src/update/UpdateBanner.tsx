// The dashboard's last banner: an update on offer, its download and restart, or a
// failed check with a way to try again.
import { RefreshCw } from 'lucide-react'
import { useId, useRef, useState } from 'react'
import { Button } from '@/components/ui/button'
import { cn } from '@/lib/cn'
import { useStore } from '@/store'
import { UpdateDialog } from './UpdateDialog'
import { bannerDetail, bannerHeadline, bannerVisible } from './updateTexts'

export function UpdateBanner() {
  const state = useStore((s) => s.updateState)
  const [dialogOpen, setDialogOpen] = useState(false)
  const actionRef = useRef<HTMLButtonElement>(null)
  const textId = useId()
  const failed = state.status === 'error'
  // One place for the banner's action: "Update" becomes "Try again" when the update
  // fails, and focus comes back to that place when the dialog closes.
  const action =
    state.status === 'available'
      ? { label: 'Update', variant: 'cta' as const, run: () => setDialogOpen(true) }
      : failed
        ? {
            label: 'Try again',
            variant: 'ghost' as const,
            run: () => void useStore.getState().checkForUpdates(),
          }
        : null
  const focusAction = (e: Event) => {
    if (!actionRef.current) return
    e.preventDefault()
    actionRef.current.focus()
  }
  // The banner comes and goes inside a status region that is there, empty and out of
  // the flow, from the start: a screen reader hears what it says as it arrives. The
  // dialog draws itself at the end of the page (a portal), outside the region.
  return (
    <div role="status" data-update-banner-region="" className="empty:absolute">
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
          <p
            id={textId}
            data-testid="update-banner-text"
            className="min-w-0 flex-1 text-small text-ink-mid"
          >
            <strong className="font-semibold text-ink-hi">{bannerHeadline(state)}</strong>{' '}
            {bannerDetail(state)}
          </p>
          {action ? (
            <Button
              ref={actionRef}
              size="sm"
              variant={action.variant}
              onClick={action.run}
              // "Try again" says what it tries again: the check the banner reports.
              aria-describedby={failed ? textId : undefined}
            >
              {action.label}
            </Button>
          ) : null}
        </div>
      ) : null}
      <UpdateDialog open={dialogOpen} onOpenChange={setDialogOpen} onCloseAutoFocus={focusAction} />
    </div>
  )
}
