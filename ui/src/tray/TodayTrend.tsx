// Today's load trend in the popover card. The chart joins once the history card's
// axis and chart helpers are shared; until then the card shows its placeholder.
import type { CognitiveLoadHistoryDto } from '@/dashboard/records'

export function TodayTrend(_: { history: CognitiveLoadHistoryDto; disabled: boolean }) {
  return (
    <div
      data-testid="today-trend-placeholder"
      className="min-h-[106px] min-w-[160px] rounded-lg border border-dashed border-border-strong"
    />
  )
}
