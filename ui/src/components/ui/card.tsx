import * as React from 'react'
import { cn } from '@/lib/cn'

export const Card = React.forwardRef<HTMLDivElement, React.HTMLAttributes<HTMLDivElement>>(
  ({ className, ...props }, ref) => (
    <div
      ref={ref}
      className={cn(
        'rounded-xl border border-border bg-surface-elevated/[0.92] p-4 shadow-card',
        className,
      )}
      {...props}
    />
  ),
)
Card.displayName = 'Card'
