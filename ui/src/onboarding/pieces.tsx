// The small building blocks of the onboarding stages: emphasis in titles, cards,
// callouts, badges and the visuals' step lists and tiles.
import { Check, EyeOff, type LucideIcon } from 'lucide-react'
import type { ReactNode } from 'react'
import { Eyebrow } from '@/components/ui/stacks'
import { cn } from '@/lib/cn'

export type Tone = 'success' | 'accent' | 'none'

export function Emphasis({ children }: { children: ReactNode }) {
  return (
    <em className="not-italic text-ink-hi underline decoration-accent decoration-4 underline-offset-4">
      {children}
    </em>
  )
}

export function NoteCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="rounded-xl border border-border bg-surface-elevated/[0.88] p-4">
      <div className="text-panel-title">{title}</div>
      <p className="mt-2 max-w-[64ch] text-caption">{children}</p>
    </div>
  )
}

export function InfoCallout({
  icon: Icon,
  title,
  children,
}: {
  icon: LucideIcon
  title: string
  children: ReactNode
}) {
  return (
    <div className="grid grid-cols-[auto_minmax(0,1fr)] gap-3 rounded-xl border border-border bg-surface-elevated/[0.78] p-4">
      <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent-soft text-accent-deep">
        <Icon className="h-4 w-4" aria-hidden="true" />
      </span>
      <div>
        <div className="text-panel-title">{title}</div>
        <p className="mt-1 text-caption">{children}</p>
      </div>
    </div>
  )
}

export function RequirementBadge({
  children,
  required = true,
}: {
  children: ReactNode
  required?: boolean
}) {
  return (
    <span
      className={cn(
        'ml-[6px] inline-flex items-center rounded-sm px-[6px] py-[2px] align-middle font-mono text-[9px] font-semibold uppercase leading-none tracking-wider',
        required ? 'bg-ink-hi text-background' : 'border border-border-strong text-ink-mid',
      )}
    >
      {children}
    </span>
  )
}

export function TrustList({
  kind,
  title,
  items,
}: {
  kind: 'yes' | 'no'
  title: string
  items: readonly string[]
}) {
  const yes = kind === 'yes'
  const Icon = yes ? Check : EyeOff
  return (
    <section
      aria-label={title}
      className={cn(
        'rounded-xl border p-4',
        yes ? 'border-success/40 bg-success-soft' : 'border-border-strong bg-surface-elevated',
      )}
    >
      <h2
        className={cn(
          'mb-2 flex items-center gap-2 font-mono text-micro font-semibold uppercase',
          yes ? 'text-success' : 'text-ink-mid',
        )}
      >
        <Icon className="h-[14px] w-[14px]" aria-hidden="true" />
        {title}
      </h2>
      <ul className="flex flex-col gap-1">
        {items.map((item) => (
          <li key={item} className="text-[12px] leading-relaxed text-ink-hi">
            {item}
          </li>
        ))}
      </ul>
    </section>
  )
}

export function VisualCard({ label, children }: { label: string; children: ReactNode }) {
  return (
    <figure
      aria-label={label}
      className="flex min-h-[13.5rem] flex-col overflow-hidden rounded-xl border border-border bg-surface-elevated/[0.92] p-4 shadow-card"
    >
      <div className="mb-3 flex items-center justify-between">
        <Eyebrow as="p">{label}</Eyebrow>
        <span className="h-[6px] w-[6px] rounded-full bg-accent" aria-hidden="true" />
      </div>
      {children}
    </figure>
  )
}

const stepIconTone: Record<Tone, string> = {
  success: 'bg-success-soft text-success',
  accent: 'bg-accent-soft text-accent-deep',
  none: 'bg-surface-input text-ink-mid',
}

export function StepIcon({ icon: Icon, tone = 'none' }: { icon: LucideIcon; tone?: Tone }) {
  return (
    <span
      data-tone={tone}
      className={cn(
        'flex h-8 w-8 shrink-0 items-center justify-center rounded-lg',
        stepIconTone[tone],
      )}
    >
      <Icon className="h-4 w-4" aria-hidden="true" />
    </span>
  )
}

export interface Step {
  icon: LucideIcon
  label: string
  value: string
  tone?: Tone
}

export function StepList({ steps }: { steps: readonly Step[] }) {
  return (
    <ol className="flex flex-1 flex-col justify-center divide-y divide-border rounded-lg bg-background/70">
      {steps.map((s) => (
        <li
          key={s.label}
          data-step={s.label}
          className="grid grid-cols-[auto_minmax(0,1fr)] items-center gap-3 p-3"
        >
          <StepIcon icon={s.icon} tone={s.tone} />
          <div>
            <div className="text-panel-title">{s.label}</div>
            <div className="mt-1 text-caption">{s.value}</div>
          </div>
        </li>
      ))}
    </ol>
  )
}

export function FeatureTile({
  icon,
  title,
  body,
  tone = 'none',
}: {
  icon: LucideIcon
  title: string
  body: string
  tone?: Tone
}) {
  return (
    <div
      className={cn(
        'grid grid-cols-[auto_minmax(0,1fr)] gap-3 rounded-lg p-3',
        tone === 'success' ? 'bg-success-soft' : 'bg-background/70',
      )}
    >
      <StepIcon icon={icon} tone={tone} />
      <div>
        <div className="text-meta uppercase">{title}</div>
        <div className="mt-1 text-[12px] font-semibold leading-relaxed text-ink-hi">{body}</div>
      </div>
    </div>
  )
}
