import { Slot } from '@radix-ui/react-slot'
import { cva, type VariantProps } from 'class-variance-authority'
import * as React from 'react'
import { cn } from '@/lib/cn'
import { focusRing } from './focusRing'

export const buttonVariants = cva(
  [
    'inline-flex items-center justify-center gap-[6px] whitespace-nowrap rounded-pill text-small font-semibold',
    'transition-[color,background-color,border-color,box-shadow,transform] duration-fast ease-out',
    focusRing,
    'disabled:pointer-events-none disabled:opacity-50',
  ],
  {
    variants: {
      variant: {
        cta: 'bg-accent text-on-accent shadow-[0_10px_24px_rgba(23,26,74,0.12)] hover:-translate-y-px hover:bg-accent-deep',
        ghost:
          'border border-border-strong bg-surface/70 text-ink-hi hover:-translate-y-px hover:bg-surface-input',
        danger:
          'border border-error bg-surface/70 text-error hover:-translate-y-px hover:bg-error-soft',
        muted: 'border border-border bg-surface-input text-ink-mid',
      },
      size: {
        default: 'h-9 px-4 text-small',
        lg: 'h-11 px-5 text-body',
        sm: 'h-8 px-3 text-[12px]',
        icon: 'h-8 w-8 text-small',
      },
    },
    defaultVariants: { variant: 'cta', size: 'default' },
  },
)

export interface ButtonProps
  extends React.ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  asChild?: boolean
}

export const Button = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, asChild = false, ...props }, ref) => {
    const Comp = asChild ? Slot : 'button'
    return (
      <Comp ref={ref} className={cn(buttonVariants({ variant, size }), className)} {...props} />
    )
  },
)
Button.displayName = 'Button'
