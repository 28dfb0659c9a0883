import { act, renderHook, waitFor } from '@testing-library/react'
import { emptyVitals } from '@/bridge/normalize'
import { installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import type { HistoryRange } from './records'
import { scenarioGenerator } from './scenarioGenerator'
import { SCENARIO_STORAGE_KEY, setScenarioId } from './scenarioStore'
import { useDashboardDataBundle, type BundleHookRequest } from './useDashboardDataBundle'

const fallback = { vitals: emptyVitals(), fuelValue: 4, locked: false }
const request = (over: Partial<BundleHookRequest> = {}): BundleHookRequest => ({
  range: 'day',
  selectedDay: '2026-06-13',
  liveState: null,
  fallback,
  dashboardRevision: 1,
  ...over,
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

// Replies shaped like the native ones, tagged so a test can tell them apart.
const historyReply = (range: string, tag: string) => ({
  ...scenarioGenerator('day14-balanced')!.histories[range as HistoryRange],
  periodLabel: tag,
})
const timelineReply = (range: string) => ({ range, points: [] })

let fake: FakeTransport
beforeEach(() => {
  setScenarioId(null)
  fake = installFakeTransport()
  fake.handlers.get_cognitive_load_history = (a) => historyReply(String(a.range), `live ${a.range}`)
  fake.handlers.get_dashboard_timeline = (a) => timelineReply(String(a.range))
})

describe('useDashboardDataBundle', () => {
  it('shows the empty bundle while loading, then the live replies', async () => {
    const { result } = renderHook((r: BundleHookRequest) => useDashboardDataBundle(r), {
      initialProps: request(),
    })
    expect(result.current.provenance.source).toBe('emptyDashboardBundle')
    expect(result.current.history.periodLabel).toBe('2026-06-13')
    await waitFor(() => expect(result.current.history.periodLabel).toBe('live day'))
    expect(result.current.provenance.source).toBe('liveLocalSqlite')
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['get_cognitive_load_history', { range: 'day', selectedDay: '2026-06-13' }],
      ['get_dashboard_timeline', { range: 'day', selectedDay: '2026-06-13' }],
    ])
  })

  it('falls back to the empty bundle when the first load fails, and says why', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handlers.get_dashboard_timeline = () => {
      throw 'database is locked'
    }
    const { result } = renderHook(() => useDashboardDataBundle(request()))
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith('dashboard range', 'database is locked'),
    )
    expect(result.current.provenance.source).toBe('emptyDashboardBundle')
    errors.mockRestore()
  })

  it('keeps the last good bundle of the same view when a reload fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { result, rerender } = renderHook((r: BundleHookRequest) => useDashboardDataBundle(r), {
      initialProps: request(),
    })
    await waitFor(() => expect(result.current.history.periodLabel).toBe('live day'))
    fake.handlers.get_cognitive_load_history = () => {
      throw 'disk I/O error'
    }
    const newer = scenarioGenerator('day14-balanced')!.state
    rerender(request({ dashboardRevision: 2, liveState: newer }))
    await waitFor(() => expect(errors).toHaveBeenCalledWith('dashboard range', 'disk I/O error'))
    expect(result.current.history.periodLabel).toBe('live day')
    expect(result.current.state).toBe(newer)
    // Another day has no good bundle to keep: it shows empty.
    rerender(request({ dashboardRevision: 2, selectedDay: '2026-06-12' }))
    await waitFor(() => expect(errors).toHaveBeenCalledTimes(2))
    expect(result.current.provenance.source).toBe('emptyDashboardBundle')
    expect(result.current.history.selectedDay).toBe('2026-06-12')
    errors.mockRestore()
  })

  it('reloads for every revision, and keeps the bundle it shows when the reload equals it', async () => {
    let renders = 0
    const { result, rerender } = renderHook(
      (r: BundleHookRequest) => {
        renders += 1
        return useDashboardDataBundle(r)
      },
      { initialProps: request() },
    )
    await waitFor(() => expect(result.current.history.periodLabel).toBe('live day'))
    const shown = result.current
    const rendersBefore = renders
    rerender(request({ dashboardRevision: 2 }))
    await waitFor(() => expect(fake.calls).toHaveLength(4))
    await act(async () => {})
    // One render for the new revision itself, none for the equal reply.
    expect(renders).toBe(rendersBefore + 1)
    expect(result.current).toBe(shown)

    fake.handlers.get_dashboard_timeline = (a) => ({ range: a.range, points: [{ minute: 1 }] })
    rerender(request({ dashboardRevision: 3 }))
    await waitFor(() => expect(result.current.timeline.points).toHaveLength(1))
    // What did not change is still the same object.
    expect(result.current.history).toBe(shown.history)
  })

  it('drops a slow reply overtaken by a newer request', async () => {
    const slowMonth = deferred<unknown>()
    fake.handlers.get_cognitive_load_history = (a) =>
      a.range === 'month' ? slowMonth.promise : historyReply(String(a.range), `live ${a.range}`)
    const { result, rerender } = renderHook((r: BundleHookRequest) => useDashboardDataBundle(r), {
      initialProps: request({ range: 'month' }),
    })
    rerender(request({ range: 'day' }))
    await waitFor(() => expect(result.current.history.periodLabel).toBe('live day'))
    await act(async () => slowMonth.resolve(historyReply('month', 'late month')))
    expect(result.current.history.periodLabel).toBe('live day')
  })

  it('serves the chosen scenario without calling a command, and follows a change', async () => {
    localStorage.setItem(SCENARIO_STORAGE_KEY, 'x')
    act(() => setScenarioId('tracking-paused'))
    expect(localStorage.getItem(SCENARIO_STORAGE_KEY)).toBe('tracking-paused')
    const { result } = renderHook(() => useDashboardDataBundle(request({ range: 'week' })))
    await waitFor(() => expect(result.current.provenance.source).toBe('dashboardScenario'))
    expect(result.current.banners?.trackingPaused).toBe(true)
    expect(result.current.history.range).toBe('week')
    expect(fake.calls).toEqual([])
    act(() => setScenarioId(null))
    expect(localStorage.getItem(SCENARIO_STORAGE_KEY)).toBeNull()
    await waitFor(() => expect(result.current.provenance.source).toBe('liveLocalSqlite'))
  })
})
