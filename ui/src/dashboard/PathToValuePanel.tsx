// The band inside the history card that explains what the user can learn at the
// current stage, what they can already answer, and what unlocks next.
import { Button } from '@/components/ui/button'
import { Eyebrow } from '@/components/ui/stacks'
import type { PathToValue, ReadinessAction } from './readiness'

export interface PathToValuePanelProps {
  path: PathToValue
  onAction(action: ReadinessAction): void
}

export function PathToValuePanel({ path, onAction }: PathToValuePanelProps) {
  const action = path.action
  return (
    <section
      aria-label={path.title}
      data-path-to-value=""
      className="-mx-5 mt-5 border-y border-border bg-surface/[0.64] px-5 py-4"
    >
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="max-w-[64ch]">
          <Eyebrow>{path.eyebrow}</Eyebrow>
          <h3 className="mt-1 text-panel-title">{path.title}</h3>
          <p className="mt-1 text-caption leading-relaxed text-ink-mid">{path.body}</p>
        </div>
        {action && path.actionLabel && (
          <Button variant="ghost" size="sm" onClick={() => onAction(action)}>
            {path.actionLabel}
          </Button>
        )}
      </div>
      <div className="mt-4 grid gap-4 border-t border-border pt-4 md:grid-cols-[minmax(0,1fr)_minmax(16rem,0.72fr)]">
        <div>
          <h4 className="text-caption font-semibold text-ink-hi">{path.answersTitle}</h4>
          <ul className="mt-2 flex flex-col gap-2">
            {path.answers.map((a) => (
              <li key={a.question} className="flex gap-2">
                <span
                  aria-hidden="true"
                  className="mt-[7px] h-1.5 w-1.5 shrink-0 rounded-pill bg-accent-deep"
                />
                <span>
                  <span className="block text-small font-semibold text-ink-hi">{a.question}</span>
                  <span className="mt-0.5 block text-caption leading-relaxed text-ink-mid">
                    {a.answer}
                  </span>
                </span>
              </li>
            ))}
          </ul>
        </div>
        <div className="border-t border-border pt-4 md:border-l md:border-t-0 md:pl-4 md:pt-0">
          <h4 className="text-caption font-semibold text-ink-hi">{path.unlockTitle}</h4>
          <p className="mt-2 text-caption leading-relaxed text-ink-mid">{path.unlockBody}</p>
        </div>
      </div>
    </section>
  )
}
