// The demo-scenario picker of the main window, opened with Ctrl+Shift+D (or
// Cmd+Shift+D) from anywhere in the window, text fields included.
import { useEffect, useState } from 'react'
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/components/ui/dialog'
import { focusRing } from '@/components/ui/focusRing'
import { cn } from '@/lib/cn'
import { isScenarioId, LIVE_DATA_ID, scenarioCatalog } from './scenarioCatalog'
import { setScenarioId, useScenarioId } from './scenarioStore'

export function isScenariosShortcut(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && e.shiftKey && e.key.toLowerCase() === 'd'
}

export function DashboardScenariosDialog() {
  const [open, setOpen] = useState(false)
  const current = useScenarioId() ?? LIVE_DATA_ID

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isScenariosShortcut(e)) return
      e.preventDefault()
      e.stopPropagation()
      setOpen(true)
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [])

  const choose = (id: string) => {
    if (id === LIVE_DATA_ID) setScenarioId(null)
    else if (isScenarioId(id)) setScenarioId(id)
    else return
    setOpen(false)
  }

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent className="flex max-h-[min(32rem,calc(100vh-3rem))] w-[23rem] max-w-[23rem] flex-col gap-0 overflow-hidden rounded-xl bg-surface-elevated p-0">
        <div className="border-b border-border py-3 pl-4 pr-12">
          <DialogTitle className="text-panel-title">Dashboard scenarios</DialogTitle>
          <DialogDescription className="sr-only">Select dashboard data.</DialogDescription>
        </div>
        <div className="overflow-y-auto p-3">
          {scenarioCatalog.map((group) => (
            <div key={group.id} className="mb-3 last:mb-0" role="group" aria-label={group.label}>
              <div className="px-2 pb-1.5 text-meta font-semibold text-ink-mid">{group.label}</div>
              <div className="flex flex-col gap-1">
                {group.choices.map((choice) => {
                  const selected = choice.id === current
                  return (
                    <button
                      key={choice.id}
                      type="button"
                      aria-pressed={selected}
                      data-scenario={choice.id}
                      onClick={() => choose(choice.id)}
                      className={cn(
                        'h-8 w-full rounded-lg border px-3 text-left text-small font-medium text-ink-hi',
                        focusRing,
                        selected
                          ? 'border-border-strong bg-surface-input'
                          : 'border-transparent hover:bg-surface',
                      )}
                    >
                      {choice.label}
                    </button>
                  )
                })}
              </div>
            </div>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  )
}
