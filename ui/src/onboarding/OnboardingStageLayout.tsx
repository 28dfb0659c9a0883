// The frame every onboarding stage shares: an optional back row, the intro (text on
// the left, a visual on the right) and the middle, which scroll together when cut
// off, and the footer action, always in view.
import { ArrowLeft, ArrowRight } from 'lucide-react'
import { useId, type ReactNode } from 'react'
import { Button } from '@/components/ui/button'
import { focusRingInset } from '@/components/ui/focusRing'
import { Eyebrow } from '@/components/ui/stacks'
import { cn } from '@/lib/cn'

export interface OnboardingStageLayoutProps {
  eyebrow: string
  title: ReactNode
  body: ReactNode
  visual: ReactNode
  backLabel?: string
  onBack?: () => void
  action: ReactNode
  children?: ReactNode
}

export function OnboardingStageLayout({
  eyebrow,
  title,
  body,
  visual,
  backLabel,
  onBack,
  action,
  children,
}: OnboardingStageLayoutProps) {
  const hasBack = backLabel !== undefined && onBack !== undefined
  const titleId = useId()
  return (
    <section
      className={cn(
        'grid h-full min-h-0 gap-5 overflow-hidden',
        hasBack ? 'grid-rows-[auto_minmax(0,1fr)_auto]' : 'grid-rows-[minmax(0,1fr)_auto]',
      )}
    >
      {hasBack ? (
        <div>
          <Button
            variant="ghost"
            size="icon"
            aria-label={backLabel}
            title={backLabel}
            onClick={onBack}
            className="h-9 w-9 rounded-lg border-transparent bg-surface/80 text-ink-mid hover:text-ink-hi"
          >
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
      ) : null}
      {/* The intro and the middle scroll together when a short window (or large
          text) cuts them off, so the footer's action always stays in view; the
          region is focusable so the keyboard can scroll it even while it holds no
          control of its own (a granted permission). */}
      <div
        role="region"
        aria-labelledby={titleId}
        tabIndex={0}
        className={cn(
          'flex min-h-0 flex-col gap-5 overflow-y-auto overflow-x-hidden pr-1',
          focusRingInset,
        )}
      >
        <div className="grid shrink-0 gap-5 md:grid-cols-[minmax(0,1fr)_minmax(18rem,0.86fr)]">
          <header className="flex flex-col justify-center gap-3">
            <Eyebrow as="p">{eyebrow}</Eyebrow>
            {/* Where the keyboard focus goes when the stage comes. */}
            <h1
              id={titleId}
              tabIndex={-1}
              className="text-h2 font-semibold tracking-tight text-ink-hi outline-none"
            >
              {title}
            </h1>
            <p className="max-w-[36rem] text-small leading-relaxed text-ink-mid">{body}</p>
          </header>
          <div data-onboarding-visual className="hidden sm:block">
            {visual}
          </div>
        </div>
        <div className="min-h-0 flex-1">{children}</div>
      </div>
      <footer className="border-t border-border pt-4">{action}</footer>
    </section>
  )
}

export interface OnboardingActionProps {
  label: string
  note?: string
  /** Shows the note as a failure (error colour, announced). */
  noteIsError?: boolean
  disabled?: boolean
  variant?: 'cta' | 'muted'
  onClick: () => void
}

export function OnboardingAction({
  label,
  note,
  noteIsError = false,
  disabled = false,
  variant = 'cta',
  onClick,
}: OnboardingActionProps) {
  return (
    <div className="flex flex-col gap-3">
      <Button size="lg" variant={variant} disabled={disabled} onClick={onClick} className="w-full">
        {label}
        {!disabled ? <ArrowRight className="h-4 w-4" aria-hidden="true" /> : null}
      </Button>
      {note ? (
        <p
          role={noteIsError ? 'alert' : undefined}
          className={cn(
            'text-center text-[11px] font-medium leading-relaxed',
            noteIsError ? 'text-error' : 'text-ink-mid',
          )}
        >
          {note}
        </p>
      ) : null}
    </div>
  )
}
