import { openExternalLink } from './externalLinks'

// A badge whose explanation shows while the badge area is hovered or holds keyboard
// focus (focus left by a mouse click does not keep it open).
export function ResearchPreviewPopover() {
  return (
    <div className="group relative z-[300]">
      <button
        type="button"
        aria-describedby="research-preview-popover"
        className="inline-flex h-8 items-center rounded-pill border border-accent-deep/80 bg-accent-soft px-3 font-mono text-micro font-semibold text-ink-hi transition-colors hover:border-accent-deep hover:bg-accent/35 focus-visible:outline-none focus-visible:ring-[3px] focus-visible:ring-accent/30"
      >
        Research Preview
      </button>
      <div
        id="research-preview-popover"
        role="tooltip"
        className="pointer-events-none invisible absolute right-0 top-full z-[9999] pt-2 opacity-0 transition-[opacity,visibility] duration-fast ease-out group-has-[:focus-visible]:pointer-events-auto group-has-[:focus-visible]:visible group-has-[:focus-visible]:opacity-100 group-hover:pointer-events-auto group-hover:visible group-hover:opacity-100"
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
