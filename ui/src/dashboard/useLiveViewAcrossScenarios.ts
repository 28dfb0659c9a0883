// The range and day the user had on live data come back when a demo scenario is
// left: a scenario may be shown in a range the live data does not allow (Month
// while the baseline is still learning, where the range tabs are disabled), and
// its period buttons move a day the scenario ignores. Moving between scenarios
// keeps what is shown.
import { useState } from 'react'
import { localDayKey } from './days'
import type { HistoryRange } from './records'
import { useScenarioId } from './scenarioStore'

export interface DashboardPeriodChoice {
  range: HistoryRange
  selectedDay: string
}

/**
 * Calls `restore` with the live choice while rendering, as the screen leaves a
 * scenario, so the live bundle is never asked for the scenario's range. A screen
 * that opened on a scenario goes back to its own start: the day, today.
 */
export function useLiveViewAcrossScenarios(
  current: DashboardPeriodChoice,
  restore: (live: DashboardPeriodChoice) => void,
): void {
  const scenarioId = useScenarioId()
  const [shown, setShown] = useState(scenarioId)
  const [live, setLive] = useState<DashboardPeriodChoice | null>(null)
  if (scenarioId === shown) return
  setShown(scenarioId)
  if (shown === null) {
    setLive(current)
  } else if (scenarioId === null) {
    restore(live ?? { range: 'day', selectedDay: localDayKey() })
    setLive(null)
  }
}
