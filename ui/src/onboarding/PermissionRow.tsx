// One system permission as a row: what it is for, its state in colour, and the
// button that requests it (or shows it is granted).
import type { ReactNode } from 'react'
import type { PermissionState } from '@/bridge/types'
import { focusRing } from '@/components/ui/focusRing'
import { cn } from '@/lib/cn'
import { logInfo } from './onboardingLogger'

export interface PermissionRowProps {
  title: ReactNode
  description: string
  state: PermissionState
  onAction: () => void
  actionLabel?: string
  busy?: boolean
}

const defaultLabels: Record<PermissionState, string> = {
  granted: 'Granted',
  denied: 'Open Settings',
  never: 'Turn on',
}

export function permissionButtonLabel(
  state: PermissionState,
  busy: boolean,
  actionLabel?: string,
): string {
  if (busy) return state === 'granted' ? 'Checking...' : 'Opening...'
  return actionLabel ?? defaultLabels[state]
}

const rowLook: Record<PermissionState, string> = {
  granted: 'border-success/50 bg-success-soft',
  denied: 'border-error/50 bg-error-soft',
  never: 'border-border-strong bg-surface-elevated',
}

const buttonLook: Record<PermissionState, string> = {
  never: 'bg-accent text-on-accent hover:-translate-y-px hover:bg-accent-deep',
  granted: 'cursor-default border border-success bg-success-soft text-success',
  denied: 'border border-error bg-error-soft text-error hover:-translate-y-px',
}

export function rowContainerClass(look: string): string {
  return cn('grid items-center gap-4 rounded-xl border p-4 sm:grid-cols-[minmax(0,1fr)_auto]', look)
}

export function PermissionRow({
  title,
  description,
  state,
  onAction,
  actionLabel,
  busy = false,
}: PermissionRowProps) {
  const onClick = () => {
    logInfo('PermissionRow', 'button click', { state })
    onAction()
  }
  return (
    <div data-permission-state={state} className={rowContainerClass(rowLook[state])}>
      <div>
        <div className="text-panel-title">{title}</div>
        {/* Says the permission's state: announced as it changes. */}
        <p role="status" className="mt-1 text-caption">
          {description}
        </p>
      </div>
      <button
        type="button"
        disabled={state === 'granted' || busy}
        aria-busy={busy || undefined}
        onClick={onClick}
        className={cn(
          'inline-flex h-9 w-full min-w-[5.5rem] items-center justify-center rounded-pill px-4 text-micro font-semibold sm:w-auto',
          'transition-[color,background-color,border-color,transform] duration-fast ease-out',
          focusRing,
          buttonLook[state],
          busy && 'cursor-progress opacity-80 hover:translate-y-0',
        )}
      >
        {permissionButtonLabel(state, busy, actionLabel)}
      </button>
    </div>
  )
}
