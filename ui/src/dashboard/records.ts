// The read-model records the dashboard draws from, as the native commands send
// them. Scenario data is built in exactly these shapes, so a view never needs to
// know where its data came from.
export type { HistoryRange } from '@/bridge/backendBridge'
export type {
  CognitiveLoadHistoryDto,
  CognitiveLoadHistoryPointDto,
  CognitiveLoadHistorySummaryDto,
  DashboardTimelineDto,
  TimelineMetricDto,
  TimelinePointDto,
} from '@/bridge/types'
