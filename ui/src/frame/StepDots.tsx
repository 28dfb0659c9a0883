import { cn } from '@/lib/cn'

export function StepDots({ step }: { step: number }) {
  return (
    <div role="group" aria-label={`Step ${step} of 4`} className="flex items-center gap-2">
      {[1, 2, 3, 4].map((n) => (
        <span
          key={n}
          aria-hidden="true"
          data-current={n === step ? 'true' : undefined}
          className={cn(
            'h-[6px] rounded-pill transition-[width,background-color] duration-base',
            n === step ? 'w-6 bg-accent' : 'w-[6px] bg-border-strong',
          )}
        />
      ))}
    </div>
  )
}
