// The confirmation dialog of the update flow: what will happen, the release notes,
// the download's progress, and the one button that downloads, installs and restarts.
import { trackEvent } from '@/analytics/client'
import { Button } from '@/components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/components/ui/dialog'
import { usePressGuard } from '@/hooks/usePressGuard'
import { useStore } from '@/store'
import {
  dialogDescription,
  dialogProgressValue,
  dialogTitle,
  isUpdateBusy,
  progressBarWidth,
} from './updateTexts'

export interface UpdateDialogProps {
  open: boolean
  onOpenChange(open: boolean): void
  /** Where focus goes when the dialog closes; by default the control that opened it. */
  onCloseAutoFocus?(event: Event): void
}

export function UpdateDialog({ open, onOpenChange, onCloseAutoFocus }: UpdateDialogProps) {
  const state = useStore((s) => s.updateState)
  const busy = isUpdateBusy(state)
  const progress = dialogProgressValue(state)
  // The dialog opens over the button that opened it: a double click installs nothing.
  const { armed, guard } = usePressGuard(open)

  const onUpdate = () => {
    trackEvent('update_install_started')
    useStore
      .getState()
      .installUpdate()
      .catch((e) => console.error('UpdateDialog.install', e))
  }

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        // While busy the dialog stays: the flow ends in a restart or an error.
        if (!next && busy) return
        onOpenChange(next)
      }}
    >
      <DialogContent
        className="max-w-[26rem]"
        onCloseAutoFocus={onCloseAutoFocus}
        data-press-armed={armed || undefined}
      >
        <DialogTitle>{dialogTitle(state)}</DialogTitle>
        <DialogDescription>{dialogDescription(state)}</DialogDescription>
        {state.notes && state.status !== 'error' ? (
          <div
            data-testid="update-notes"
            className="max-h-40 overflow-auto whitespace-pre-wrap rounded-lg border border-border px-3 py-2 text-caption"
          >
            {state.notes}
          </div>
        ) : null}
        {progress !== null ? (
          <div
            role="progressbar"
            aria-label="Update progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progress)}
            className="h-2 w-full overflow-hidden rounded-pill bg-surface-input"
          >
            <div
              className="h-full rounded-pill bg-accent transition-[width] duration-base"
              style={{ width: `${progressBarWidth(progress)}%` }}
            />
          </div>
        ) : null}
        <div className="flex justify-end">
          <Button size="sm" disabled={busy} onClick={guard(onUpdate)}>
            {busy ? 'Updating...' : 'Update and restart'}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  )
}
