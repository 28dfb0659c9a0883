// What the dashboard shows for a readiness stage: the mode, the text of an empty
// period and the band beside the gauge; and the history as the card may show it
// in that mode (no scores until the estimate is active).
import { loadBandOf, loadScoreFromFuelLevel, type LoadBand } from './loadScore'
import type { Readiness } from './readiness'
import type { CognitiveLoadHistoryDto } from './records'

export type PresentationMode = 'paused' | 'learning' | 'empty' | 'active'

export interface Presentation {
  mode: PresentationMode
  periodEmptyCopy: string
  loadBand: LoadBand | 'Learning'
}

const modeOfKind: Record<Readiness['kind'], PresentationMode> = {
  permissionPaused: 'paused',
  baselineBuilding: 'learning',
  noActiveMinutes: 'empty',
  lowConfidence: 'active',
  readyWithData: 'active',
}

export function DashboardPresentation(readiness: Readiness, fuelLevel: unknown): Presentation {
  const mode = modeOfKind[readiness.kind]
  return {
    mode,
    periodEmptyCopy: readiness.timelineCopy,
    loadBand: mode === 'active' ? loadBandOf(loadScoreFromFuelLevel(fuelLevel)) : 'Learning',
  }
}

const maskedSubLabel: Record<Exclude<PresentationMode, 'active'>, string> = {
  paused: 'Capture is paused.',
  empty: 'No active data for this period.',
  learning: 'The score unlocks after your personal baseline is ready.',
}

/** The history the card receives in a mode: unchanged when active, else without scores. */
export function historyForMode(
  history: CognitiveLoadHistoryDto,
  mode: PresentationMode,
): CognitiveLoadHistoryDto {
  if (mode === 'active') return history
  return {
    ...history,
    summary: {
      ...history.summary,
      loadScore: null,
      band: null,
      subLabel: maskedSubLabel[mode],
      evidenceLabel: mode === 'empty' ? 'No active data' : 'Learning evidence',
    },
    points: history.points.map((p) => ({
      ...p,
      loadScore: null,
      band: null,
      evidenceLabel: 'Learning evidence',
    })),
  }
}
