// A focusable question-mark icon whose tooltip shows on hover or keyboard focus.
import { CircleHelp } from 'lucide-react'
import type { ReactNode } from 'react'
import { cn } from '@/lib/cn'

export interface HelpTooltipProps {
  id: string
  label: string
  children: ReactNode
  className?: string
  /** Which edge of the icon the tooltip lines up with. */
  align?: 'start' | 'end'
  /** Id of the element inside the tooltip that names it. */
  labelledBy?: string
}

export function HelpTooltip({
  id,
  label,
  children,
  className,
  align = 'start',
  labelledBy,
}: HelpTooltipProps) {
  return (
    <span className={cn('group relative inline-flex', className)}>
      <button
        type="button"
        aria-label={label}
        aria-describedby={id}
        className="inline-flex h-5 w-5 items-center justify-center rounded-pill text-ink-low hover:text-ink-hi focus-visible:outline-none focus-visible:ring-[3px] focus-visible:ring-accent/30"
      >
        <CircleHelp className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
      <span
        id={id}
        role="tooltip"
        aria-labelledby={labelledBy}
        className={cn(
          'pointer-events-none invisible absolute top-full z-[300] pt-2 opacity-0 transition-[opacity,visibility] duration-fast ease-out',
          'group-focus-within:visible group-focus-within:opacity-100 group-hover:visible group-hover:opacity-100',
          align === 'start' ? '-left-3' : '-right-3',
        )}
      >
        <span className="relative block w-[20rem] rounded-xl border border-border-strong bg-surface-elevated p-4 text-left normal-case tracking-normal shadow-modal">
          <span
            aria-hidden="true"
            className={cn(
              'absolute -top-[6px] h-3 w-3 rotate-45 border-l border-t border-border-strong bg-surface-elevated',
              align === 'start' ? 'left-4' : 'right-4',
            )}
          />
          {children}
        </span>
      </span>
    </span>
  )
}
