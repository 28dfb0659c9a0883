// The demo scenarios the scenarios dialog offers, in display order.

export interface ScenarioChoice {
  id: string
  label: string
}

export interface ScenarioGroup {
  id: string
  label: string
  choices: readonly ScenarioChoice[]
}

export const LIVE_DATA_ID = 'live-data'

export const scenarioCatalog: readonly ScenarioGroup[] = [
  { id: 'live', label: 'Live data', choices: [{ id: LIVE_DATA_ID, label: 'Live data' }] },
  {
    id: 'learning',
    label: 'Learning',
    choices: [
      { id: 'day0-empty', label: 'Day 0 - Empty' },
      { id: 'day0-first-rhythm', label: 'Day 0 - First rhythm' },
      { id: 'day5-little-data', label: 'Day 5 - Little data' },
      { id: 'day13-almost-ready', label: 'Day 13 - Almost ready' },
    ],
  },
  {
    id: 'unlocked',
    label: 'Unlocked',
    choices: [
      { id: 'day14-low-confidence', label: 'Day 14 - Low confidence' },
      { id: 'day14-sparse-hour', label: 'Day 14 - Sparse hour' },
      { id: 'day14-balanced', label: 'Day 14 - Balanced' },
      { id: 'day30-full-data', label: 'Day 30 - Full data' },
    ],
  },
  {
    id: 'patterns',
    label: 'Pattern demos',
    choices: [
      { id: 'steady-low-load', label: 'Steady low load' },
      { id: 'so-so-mixed', label: 'So-so mixed' },
      { id: 'fast-error-prone', label: 'Fast error-prone' },
      { id: 'slow-careful', label: 'Slow careful' },
      { id: 'deadline-spike', label: 'Deadline spike' },
      { id: 'full-workday-midday-peak', label: 'Full workday - Midday peak' },
      { id: 'meeting-reading-day', label: 'Meeting reading day' },
      { id: 'month-with-gaps', label: 'Month with gaps' },
    ],
  },
  {
    id: 'edge',
    label: 'Edge states',
    choices: [
      { id: 'accessibility-denied', label: 'Accessibility denied' },
      { id: 'tracking-paused', label: 'Tracking paused' },
      { id: 'sync-failing', label: 'Sync failing' },
      { id: 'offline-data-visible', label: 'Offline data visible' },
      { id: 'timezone-midnight-boundary', label: 'Timezone midnight boundary' },
    ],
  },
]

const scenarioIds: ReadonlySet<string> = new Set(
  scenarioCatalog.flatMap((g) => g.choices.map((c) => c.id)).filter((id) => id !== LIVE_DATA_ID),
)

/** A scenario id is any choice of the catalog other than live data. */
export function isScenarioId(id: unknown): id is string {
  return typeof id === 'string' && scenarioIds.has(id)
}
