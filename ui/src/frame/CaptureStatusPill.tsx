import { cn } from '@/lib/cn'
import type { CapturePillKind } from './capturePill'

// Paused tracking and paused saving both ask the user to look, in one look.
const warning = { pill: 'border-warning/45 bg-warning-soft text-ink-hi', dot: 'bg-warning' }

const look: Record<CapturePillKind, { pill: string; dot: string }> = {
  active: { pill: 'border-success/45 bg-success-soft text-ink-hi', dot: 'bg-success' },
  paused: warning,
  storage: warning,
  permission: { pill: 'border-error/40 bg-error-soft text-error', dot: 'bg-error' },
}

export function CaptureStatusPill({ kind, label }: { kind: CapturePillKind; label: string }) {
  return (
    <span
      data-kind={kind}
      data-testid="capture-status-pill"
      className={cn(
        'inline-flex h-8 shrink-0 items-center gap-2 whitespace-nowrap rounded-pill border px-3 font-mono text-micro font-semibold',
        look[kind].pill,
      )}
    >
      <span aria-hidden="true" className={cn('h-[6px] w-[6px] rounded-full', look[kind].dot)} />
      {label}
    </span>
  )
}
