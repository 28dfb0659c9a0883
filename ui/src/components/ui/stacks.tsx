import * as React from 'react'
import { cn } from '@/lib/cn'

type DivProps = React.HTMLAttributes<HTMLDivElement>

export function PageStack({ className, ...props }: DivProps) {
  return <div className={cn('flex flex-col gap-6', className)} {...props} />
}

export function SectionStack({ className, ...props }: DivProps) {
  return <div className={cn('flex flex-col gap-4', className)} {...props} />
}

export function ItemStack({ className, ...props }: DivProps) {
  return <div className={cn('flex flex-col gap-3', className)} {...props} />
}

export interface EyebrowProps extends React.HTMLAttributes<HTMLElement> {
  /** The element it is: a label in running text by default, or a title of its own. */
  as?: 'span' | 'p' | 'h2'
}

export function Eyebrow({ as: Tag = 'span', className, ...props }: EyebrowProps) {
  return (
    <Tag
      className={cn('font-mono text-micro font-semibold uppercase text-ink-mid', className)}
      {...props}
    />
  )
}
