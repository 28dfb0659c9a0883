// The chip beside the Today heading: why there is no estimate, or the band.
import type { LoadBand } from '@/dashboard/loadScore'
import type { PresentationMode } from '@/dashboard/presentation'
import type { ReadinessKind } from '@/dashboard/readiness'

export interface TodayChipInput {
  accessibility: boolean
  mode: PresentationMode
  readiness: ReadinessKind
  /** The band of the day's summary score, when there is one. */
  scoreBand: LoadBand | null
  presentationBand: LoadBand | 'Learning'
}

export interface TodayChip {
  text: string
  /** Set when the text is the band of the score: the chip takes that band's colour. */
  band: LoadBand | null
}

export function todayChip(i: TodayChipInput): TodayChip {
  if (i.accessibility) return { text: 'Access needed', band: null }
  if (i.mode === 'paused') return { text: 'Paused', band: null }
  if (i.mode === 'empty') return { text: 'Waiting', band: null }
  if (i.readiness === 'lowConfidence') return { text: 'Low confidence', band: null }
  if (i.scoreBand) return { text: i.scoreBand, band: i.scoreBand }
  return { text: i.presentationBand, band: null }
}
