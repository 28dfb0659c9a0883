// The popover's Today card. The gauge and the chart join it once the dashboard's
// models are in place; until then it shows the heading and opens the dashboard.
import { Card } from '@/components/ui/card'

export function TodayWidget({ onOpen }: { onOpen: () => void }) {
  return (
    <button
      type="button"
      aria-label="Open Brimcast dashboard to Today"
      onClick={onOpen}
      className="block text-left"
    >
      <Card className="h-[10.25rem] w-[24rem] px-4 py-3">
        <span className="font-mono text-micro uppercase text-ink-mid">Today</span>
      </Card>
    </button>
  )
}
