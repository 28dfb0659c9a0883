import * as SwitchPrimitive from '@radix-ui/react-switch'
import * as React from 'react'
import { cn } from '@/lib/cn'
import { focusRing } from './focusRing'

export const Switch = React.forwardRef<
  React.ElementRef<typeof SwitchPrimitive.Root>,
  React.ComponentPropsWithoutRef<typeof SwitchPrimitive.Root>
>(({ className, ...props }, ref) => (
  <SwitchPrimitive.Root
    ref={ref}
    className={cn(
      'peer inline-flex h-[22px] w-[38px] shrink-0 cursor-pointer items-center rounded-pill border border-border-strong bg-surface-input',
      'transition-colors duration-base',
      'data-[state=checked]:border-accent-deep data-[state=checked]:bg-accent',
      focusRing,
      'disabled:cursor-not-allowed disabled:opacity-50',
      className,
    )}
    {...props}
  >
    <SwitchPrimitive.Thumb
      className={cn(
        'pointer-events-none block h-[18px] w-[18px] translate-x-px rounded-full bg-ink-mid shadow-[0_1px_2px_rgba(23,26,74,0.2)]',
        'transition-[transform,background-color] duration-base',
        'data-[state=checked]:translate-x-[17px] data-[state=checked]:bg-background',
      )}
    />
  </SwitchPrimitive.Root>
))
Switch.displayName = 'Switch'
