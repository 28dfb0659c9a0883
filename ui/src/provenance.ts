// Every source of dashboard data is tagged with where it came from and which seams
// it may cross; `assertSeam` refuses a crossing that is not allowed (a programming
// error, e.g. fake data reaching a live-only path).

export type ProvenanceKind = 'live' | 'fake' | 'empty'

export interface ProvenanceRecord {
  readonly kind: ProvenanceKind
  readonly source: string
  readonly label: string
  readonly generatedBy: string
  readonly persistence: string
  readonly allowedSeams: readonly string[]
}

function record(r: ProvenanceRecord): ProvenanceRecord {
  return Object.freeze({ ...r, allowedSeams: Object.freeze([...r.allowedSeams]) })
}

export const provenance = Object.freeze({
  liveLocalSqlite: record({
    kind: 'live',
    source: 'liveLocalSqlite',
    label: 'Live local dashboard data',
    generatedBy: 'native dashboard read model',
    persistence: 'localSqlite',
    allowedSeams: ['dashboardDataBundle'],
  }),
  dashboardScenario: record({
    kind: 'fake',
    source: 'dashboardScenario',
    label: 'Dashboard scenario data',
    generatedBy: 'dashboard scenario generator',
    persistence: 'memoryOnly',
    allowedSeams: ['dashboardDataBundle'],
  }),
  dashboardDevFallback: record({
    kind: 'fake',
    source: 'dashboardDevFallback',
    label: 'Dashboard dev fallback data',
    generatedBy: 'dashboard timeline fallback',
    persistence: 'memoryOnly',
    allowedSeams: ['dashboardDataBundle'],
  }),
  devProfileState: record({
    kind: 'fake',
    source: 'devProfileState',
    label: 'Dev profile state',
    generatedBy: 'dev profile seed helper',
    persistence: 'memoryOnly',
    allowedSeams: ['devProfilePatch'],
  }),
  sqliteDevFixture: record({
    kind: 'fake',
    source: 'sqliteDevFixture',
    label: 'SQLite dev fixture',
    generatedBy: 'native development fixture command',
    persistence: 'localSqliteDevOnly',
    allowedSeams: ['devFixtureCommand', 'localDevSqlite'],
  }),
  emptyInitialState: record({
    kind: 'empty',
    source: 'emptyInitialState',
    label: 'Empty initial UI state',
    generatedBy: 'UI store initialization',
    persistence: 'none',
    allowedSeams: ['initialUiState'],
  }),
  emptyDashboardBundle: record({
    kind: 'empty',
    source: 'emptyDashboardBundle',
    label: 'Empty dashboard bundle',
    generatedBy: 'dashboard data bundle fallback',
    persistence: 'none',
    allowedSeams: ['dashboardDataBundle'],
  }),
})

export function assertSeam(rec: ProvenanceRecord, seam: string): void {
  if (rec.allowedSeams.includes(seam)) return
  throw new Error(
    `${rec.source} cannot cross ${seam}; allowed seams: ${rec.allowedSeams.join(', ')}`,
  )
}
