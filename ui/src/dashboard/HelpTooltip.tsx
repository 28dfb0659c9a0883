// A focusable question-mark icon whose tooltip shows on hover or keyboard focus,
// stays while the pointer is over it and closes on Escape.
import { CircleHelp } from 'lucide-react'
import type { ReactNode } from 'react'
import { focusRing } from '@/components/ui/focusRing'
import { disclosureClass, useHoverDisclosure } from '@/hooks/useHoverDisclosure'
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
  const { open, areaProps } = useHoverDisclosure()
  return (
    <span className={cn('relative inline-flex', className)} {...areaProps}>
      <button
        type="button"
        aria-label={label}
        aria-describedby={id}
        className={cn(
          'inline-flex h-5 w-5 items-center justify-center rounded-pill text-ink-low hover:text-ink-hi',
          focusRing,
        )}
      >
        <CircleHelp className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
      <span
        id={id}
        role="tooltip"
        aria-labelledby={labelledBy}
        data-state={open ? 'open' : 'closed'}
        className={cn(
          'absolute top-full z-[300] pt-2 transition-[opacity,visibility] duration-fast ease-out',
          disclosureClass(open),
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
