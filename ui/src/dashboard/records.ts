// The read-model records the dashboard draws from, as the native commands send
// them (camelCase keys). Scenario data is built in exactly these shapes, so a view
// never needs to know where its data came from.
import type { HistoryRange } from '@/bridge/backendBridge'

export type { HistoryRange }

export interface CognitiveLoadHistorySummaryDto {
  loadScore: number | null
  band: string | null
  subLabel: string
  evidenceLabel: string
}

export interface CognitiveLoadHistoryPointDto {
  key: string
  index: number
  timestampUtc: number
  localLabel: string
  dateLabel: string
  loadScore: number | null
  band: string | null
  evidenceLabel: string
  tooltipTitle: string
  tooltipContext: string
  isFuture: boolean
}

export interface CognitiveLoadHistoryDto {
  range: string
  selectedDay: string
  periodStartDay: string
  periodEndDay: string
  periodLabel: string
  canGoBack: boolean
  canGoForward: boolean
  summary: CognitiveLoadHistorySummaryDto
  points: CognitiveLoadHistoryPointDto[]
}

export interface TimelineMetricDto {
  value: number | null
  baseline: number | null
  deltaPct: number | null
}

export interface TimelinePointDto {
  minuteStartUtc: number
  localLabel: string
  correctionRate: TimelineMetricDto
  typingRhythm: TimelineMetricDto
  typingSpeed: TimelineMetricDto
  gaugeFuel: number | null
  confidence: number | null
}

export interface DashboardTimelineDto {
  range: string
  points: TimelinePointDto[]
}
