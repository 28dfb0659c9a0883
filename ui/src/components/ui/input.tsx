import * as React from 'react'
import { cn } from '@/lib/cn'
import { focusRing } from './focusRing'

export const Input = React.forwardRef<
  HTMLInputElement,
  React.InputHTMLAttributes<HTMLInputElement>
>(({ className, type, ...props }, ref) => (
  <input
    ref={ref}
    type={type}
    className={cn(
      'flex h-9 w-full rounded-pill border border-border-strong bg-surface-input px-3 text-small text-ink-hi',
      // Its size is its box's, not its text's: a key typed lays out and repaints the
      // field alone.
      '[contain:strict]',
      'placeholder:text-ink-low',
      focusRing,
      'disabled:cursor-not-allowed disabled:opacity-50',
      className,
    )}
    {...props}
  />
))
Input.displayName = 'Input'
