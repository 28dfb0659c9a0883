import { focusRing } from '@/components/ui/focusRing'
import { disclosureClass, useHoverDisclosure } from '@/hooks/useHoverDisclosure'
import { cn } from '@/lib/cn'
import { openExternalLink } from './externalLinks'

// A badge whose explanation shows while the badge area is hovered or holds keyboard
// focus (focus left by a mouse click does not keep it open), and closes on Escape.
export function ResearchPreviewPopover() {
  const { open, areaProps } = useHoverDisclosure({ keyboardFocusOnly: true })
  return (
    <div className="relative z-[300]" {...areaProps}>
      <button
        type="button"
        aria-describedby="research-preview-popover"
        className={cn(
          'inline-flex h-8 items-center rounded-pill border border-accent-deep/80 bg-accent-soft px-3 font-mono text-micro font-semibold text-ink-hi transition-colors hover:border-accent-deep hover:bg-accent/35',
          focusRing,
        )}
      >
        Research Preview
      </button>
      <div
        id="research-preview-popover"
        role="tooltip"
        data-state={open ? 'open' : 'closed'}
        className={cn(
          'absolute right-0 top-full z-[9999] pt-2 transition-[opacity,visibility] duration-fast ease-out',
          disclosureClass(open),
        )}
      >
        <div className="relative w-[min(360px,calc(100vw-2rem))] rounded-xl border border-border-strong bg-surface-elevated p-4 shadow-modal">
          <span
            aria-hidden="true"
            className="absolute -top-[6px] right-8 h-3 w-3 rotate-45 border-l border-t border-border-strong bg-surface-input"
          />
          <div className="flex flex-col gap-3">
            <p className="text-[15px] font-semibold tracking-tight text-ink-hi">
              You're in the lab.
            </p>
            <p className="text-caption">
              Brimcast is training a cognitive load gauge from behavioral timing patterns —
              keystroke and mouse timing only, never what you type.
            </p>
            <p className="text-caption">
              The Research Preview is intentionally conservative: it compares your rhythm with your
              own baseline and avoids medical or productivity claims.
            </p>
            <button
              type="button"
              onClick={() => void openExternalLink('methodology')}
              className="self-start text-left text-[12px] font-medium text-ink-hi underline decoration-accent decoration-2 underline-offset-4"
            >
              Read the methodology →
            </button>
          </div>
        </div>
      </div>
    </div>
  )
}
