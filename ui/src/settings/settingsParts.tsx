// The building blocks of the settings screen: a titled section, a card laid out as
// one row, and a row that opens one of the product's external links.
import { useId, type ReactNode } from 'react'
import { Card } from '@/components/ui/card'
import { focusRing } from '@/components/ui/focusRing'
import { Eyebrow, SectionStack } from '@/components/ui/stacks'
import { openExternalLink, type ExternalLinkKey } from '@/frame/externalLinks'
import { cn } from '@/lib/cn'

export function SettingsSection({
  title,
  children,
  danger = false,
}: {
  title: string
  children: ReactNode
  danger?: boolean
}) {
  return (
    <SectionStack>
      <Eyebrow as="h2" className={cn(danger && 'text-error')}>
        {title}
      </Eyebrow>
      {children}
    </SectionStack>
  )
}

export function SettingsRow({
  title,
  sub,
  children,
  danger = false,
}: {
  title: string
  sub: ReactNode
  children?: ReactNode
  danger?: boolean
}) {
  const titleId = useId()
  // A labelled group: what the row holds (a value, a switch, a button) is read with
  // the title it belongs to.
  return (
    <Card
      role="group"
      aria-labelledby={titleId}
      className={cn(
        'flex items-center justify-between gap-4 px-4 py-3',
        danger && 'border-error/50 bg-error-soft',
      )}
    >
      <div className="min-w-0">
        <p id={titleId} className={cn('text-panel-title', danger && 'text-error')}>
          {title}
        </p>
        <p className="mt-1 text-caption">{sub}</p>
      </div>
      <div className="flex shrink-0 items-center">{children}</div>
    </Card>
  )
}

export function LinkRow({
  title,
  sub,
  linkKey,
}: {
  title: string
  sub: string
  linkKey: ExternalLinkKey
}) {
  return (
    <button
      type="button"
      onClick={() => void openExternalLink(linkKey)}
      className={cn(
        'flex w-full items-center justify-between gap-4 rounded-xl border border-border bg-surface-elevated px-4 py-3 text-left',
        'transition-colors duration-fast hover:border-border-bright',
        focusRing,
      )}
    >
      <div className="min-w-0">
        <div className="text-panel-title">{title}</div>
        <div className="mt-1 text-caption">{sub}</div>
      </div>
      <span className="text-ink-mid" aria-hidden="true">
        ↗
      </span>
    </button>
  )
}
