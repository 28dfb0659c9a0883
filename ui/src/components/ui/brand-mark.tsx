import { cn } from '@/lib/cn'

export interface BrandMarkProps {
  compact?: boolean
  size?: 'sm' | 'md'
  className?: string
}

// The word mark; compact shows the initials while the accessible name stays whole.
export function BrandMark({ compact = false, size = 'sm', className }: BrandMarkProps) {
  return (
    <span
      role="img"
      aria-label="Brimcast"
      className={cn(
        'inline-flex items-center justify-center rounded-sm px-1 font-sans font-semibold text-ink-hi',
        size === 'md' ? 'text-[28px]' : 'text-[17px]',
        // After the size: a font size clears an earlier line height in the merge.
        'leading-none',
        className,
      )}
    >
      <span aria-hidden="true">{compact ? 'BC' : 'Brimcast'}</span>
    </span>
  )
}
