// The dashboard data bundle: what the dashboard and the Today card render from.
// It comes from the chosen demo scenario, from the two native read models, or,
// when those fail, is the empty bundle.
import { backendBridge } from '@/bridge/backendBridge'
import type { DashboardState, VitalsDto } from '@/bridge/types'
import { assertSeam, provenance, type ProvenanceRecord } from '@/provenance'
import type { CognitiveLoadHistoryDto, DashboardTimelineDto, HistoryRange } from './records'
import { scenarioGenerator, type ScenarioBanners } from './scenarioGenerator'
import { getScenarioId } from './scenarioStore'

export const DATA_BUNDLE_SEAM = 'dashboardDataBundle'

export interface DashboardDataBundle {
  provenance: ProvenanceRecord
  state: DashboardState | null
  history: CognitiveLoadHistoryDto
  timeline: DashboardTimelineDto
  banners: ScenarioBanners | null
}

export interface BundleFallback {
  vitals: VitalsDto
  fuelValue: number
  locked: boolean
}

export interface BundleRequest {
  range: HistoryRange
  selectedDay: string
  liveState: DashboardState | null
  fallback: BundleFallback
}

export function emptyDashboardBundle(
  range: HistoryRange,
  selectedDay: string,
  liveState: DashboardState | null = null,
): DashboardDataBundle {
  assertSeam(provenance.emptyDashboardBundle, DATA_BUNDLE_SEAM)
  return {
    provenance: provenance.emptyDashboardBundle,
    state: liveState,
    timeline: { range, points: [] },
    banners: null,
    history: {
      range,
      selectedDay,
      periodStartDay: selectedDay,
      periodEndDay: selectedDay,
      periodLabel: selectedDay,
      canGoBack: true,
      canGoForward: false,
      summary: {
        loadScore: null,
        band: null,
        subLabel: 'No active data for this period.',
        evidenceLabel: 'No active data',
      },
      points: [],
    },
  }
}

export interface BundleLoad {
  bundle: DashboardDataBundle
  /** False when a command failed and the bundle is the empty fallback. */
  ok: boolean
}

/** Loads the bundle for a request and for the given scenario id (none: live data). */
export async function loadBundleFor(
  req: BundleRequest,
  scenarioId: string | null,
): Promise<BundleLoad> {
  const scenario = scenarioId === null ? null : scenarioGenerator(scenarioId)
  if (scenario) {
    assertSeam(scenario.provenance, DATA_BUNDLE_SEAM)
    return {
      ok: true,
      bundle: {
        provenance: scenario.provenance,
        state: scenario.state,
        history: scenario.histories[req.range],
        timeline: scenario.timelines[req.range],
        banners: scenario.banners,
      },
    }
  }
  try {
    const [history, timeline] = await Promise.all([
      backendBridge.getCognitiveLoadHistory(req.range, req.selectedDay),
      backendBridge.getDashboardTimeline(req.range, req.selectedDay),
    ])
    assertSeam(provenance.liveLocalSqlite, DATA_BUNDLE_SEAM)
    return {
      ok: true,
      bundle: {
        provenance: provenance.liveLocalSqlite,
        state: req.liveState,
        history: history,
        timeline: timeline,
        banners: null,
      },
    }
  } catch (e) {
    console.error('dashboard range', e)
    return { ok: false, bundle: emptyDashboardBundle(req.range, req.selectedDay, req.liveState) }
  }
}

export async function loadDashboardDataBundle(req: BundleRequest): Promise<DashboardDataBundle> {
  return (await loadBundleFor(req, getScenarioId())).bundle
}
