import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { trackEvent } from '@/analytics/client'
import { freshDashboard, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { DataInspectorScreen } from './DataInspectorScreen'
import { snapshotWith } from './testSnapshots'

vi.mock('@/analytics/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/analytics/client')>()),
  trackEvent: vi.fn(),
}))

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const polls = (fake: FakeTransport) =>
  fake.calls.filter((c) => c.cmd === 'get_data_inspector_snapshot')

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

let fake: FakeTransport
beforeEach(() => {
  vi.useFakeTimers()
  vi.mocked(trackEvent).mockClear()
  fake = installFakeTransport()
  fake.handlers.get_data_inspector_snapshot = () => snapshotWith({ events: 120 })
})
afterEach(() => {
  vi.useRealTimers()
})

describe('DataInspectorScreen', () => {
  it('lays the snapshot out: newest 50 events, empty tables, capture info', async () => {
    render(<DataInspectorScreen />)
    expect(screen.getByTestId('live-count')).toHaveTextContent('Loading…')
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeDisabled()
    await tick(0)
    expect(screen.getByTestId('live-count')).toHaveTextContent('50 of 120 shown')
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeEnabled()
    const liveTable = screen.getAllByRole('table')[0]
    const rows = within(liveTable).getAllByRole('row')
    expect(rows).toHaveLength(51) // header + 50
    expect(rows[1]).toHaveTextContent('key_id 120')
    expect(screen.getByText('No saved minute summaries yet.')).toBeInTheDocument()
    expect(screen.getByText('No cognitive load scores yet.')).toBeInTheDocument()
    // Each capture line is a term with its value, under the panel's heading.
    const info = screen.getByRole('heading', { name: 'Capture Info' }).parentElement!
    const terms = within(info).getAllByRole('term')
    const values = within(info).getAllByRole('definition')
    expect(terms).toHaveLength(values.length)
    expect(values[terms.findIndex((t) => t.textContent === 'Buffer window')]).toHaveTextContent(
      '120s',
    )
    expect(polls(fake)[0].args).toEqual({ limitEvents: null, limitRows: null })
    // The tiles come from one dashboard read.
    expect(fake.calls.filter((c) => c.cmd === 'get_dashboard_state')).toHaveLength(1)
    const tiles = screen.getAllByTestId('inspector-tile')
    expect(tiles[0]).toHaveTextContent('1.5 / 3.0')
    expect(tiles[0]).toHaveTextContent('Learning from your baseline')
  })

  it('shows at most five minute rows and the load text as sent', async () => {
    fake.handlers.get_data_inspector_snapshot = () => snapshotWith({ minutes: 9, scores: 9 })
    render(<DataInspectorScreen />)
    await tick(0)
    const [, minutes, scores] = screen.getAllByRole('table')
    expect(within(minutes).getAllByRole('row')).toHaveLength(6)
    // Each table scrolls in a region named after its panel, reachable from the keyboard.
    for (const [name, table] of [
      ['Minute Features (5m)', minutes],
      ['Cognitive Load (Live)', scores],
      ['Live events', screen.getAllByRole('table')[0]],
    ] as const) {
      const region = screen.getByRole('region', { name })
      expect(region).toContainElement(table!)
      expect(region.tabIndex).toBe(0)
    }
    expect(within(scores).getAllByRole('row')).toHaveLength(6)
    expect(within(scores).getAllByText('1.5 / 3.0')).toHaveLength(5)
    expect(screen.getByTestId('live-count')).toHaveTextContent('0 shown')
    expect(screen.getByText('No events in the live buffer yet.')).toBeInTheDocument()
  })

  it('polls once a second, skips ticks while a poll is in flight, stops on leaving', async () => {
    const { unmount } = render(<DataInspectorScreen />)
    await tick(0)
    expect(polls(fake)).toHaveLength(1)
    await tick(3000)
    expect(polls(fake)).toHaveLength(4)

    const slow = deferred<unknown>()
    fake.handlers.get_data_inspector_snapshot = () => slow.promise
    await tick(1000)
    expect(polls(fake)).toHaveLength(5)
    await tick(3000) // three ticks while the slow poll is out
    expect(polls(fake)).toHaveLength(5)
    fake.handlers.get_data_inspector_snapshot = () => snapshotWith({ events: 2 })
    await act(async () => slow.resolve(snapshotWith({ events: 7 })))
    expect(screen.getByTestId('live-count')).toHaveTextContent('7 shown')
    await tick(1000)
    expect(polls(fake)).toHaveLength(6)
    expect(screen.getByTestId('live-count')).toHaveTextContent('2 shown')

    unmount()
    await tick(5000)
    expect(polls(fake)).toHaveLength(6)
  })

  it('keeps the last snapshot when a poll fails and clears the error on the next', async () => {
    render(<DataInspectorScreen />)
    await tick(0)
    fake.handlers.get_data_inspector_snapshot = () => {
      throw 'database is locked'
    }
    await tick(1000)
    expect(screen.getByRole('alert')).toHaveTextContent('database is locked')
    expect(screen.getByTestId('live-count')).toHaveTextContent('50 of 120 shown')
    fake.handlers.get_data_inspector_snapshot = () => snapshotWith({ events: 1 })
    await tick(1000)
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
    expect(screen.getByTestId('live-count')).toHaveTextContent('1 shown')
  })

  it('shows a failed dashboard read with dashed tiles', async () => {
    fake.handlers.get_dashboard_state = () => {
      throw new Error('no such table: composite')
    }
    render(<DataInspectorScreen />)
    await tick(0)
    expect(screen.getByRole('alert')).toHaveTextContent('no such table: composite')
    const tiles = screen.getAllByTestId('inspector-tile')
    expect(tiles[0]).toHaveTextContent('—')
    expect(tiles[1]).toHaveTextContent('Recent minutes')
  })

  it('exports, names the file and reveals its folder', async () => {
    const pending = deferred<unknown>()
    fake.handlers.export_data = () => pending.promise
    fake.handlers.reveal_export_path = () => null
    fake.handlers.get_dashboard_state = () => freshDashboard({ gaugeLocked: false })
    render(<DataInspectorScreen />)
    await tick(0)
    fireEvent.click(screen.getByRole('button', { name: 'Export local data' }))
    const busy = screen.getByRole('button', { name: 'Exporting…' })
    expect(busy).toBeDisabled()
    fireEvent.click(busy)
    expect(fake.calls.filter((c) => c.cmd === 'export_data')).toHaveLength(1)
    await act(async () =>
      pending.resolve({
        path: '/home/u/Downloads/brimcast-export-20260613-180000-3f9a0c1e.zip',
        filename: 'brimcast-export-20260613-180000-3f9a0c1e.zip',
        bytes: 2048,
        exportedAtUtc: 1_781_373_600,
        rowCounts: {},
      }),
    )
    expect(
      screen.getByText('Exported brimcast-export-20260613-180000-3f9a0c1e.zip'),
    ).toBeInTheDocument()
    expect(vi.mocked(trackEvent).mock.calls).toEqual([
      ['local_export_started'],
      ['local_export_completed'],
    ])

    fireEvent.click(screen.getByRole('button', { name: 'Show in folder' }))
    await tick(0)
    expect(fake.calls.find((c) => c.cmd === 'reveal_export_path')?.args).toEqual({
      path: '/home/u/Downloads/brimcast-export-20260613-180000-3f9a0c1e.zip',
    })

    fake.handlers.reveal_export_path = () => {
      throw 'export file no longer exists'
    }
    fireEvent.click(screen.getByRole('button', { name: 'Show in folder' }))
    await tick(0)
    expect(screen.getByText('export file no longer exists')).toBeInTheDocument()
  })

  it('shows a failed export under the paragraph and reports it', async () => {
    fake.handlers.export_data = () => {
      throw 'could not find Downloads folder'
    }
    render(<DataInspectorScreen />)
    await tick(0)
    fireEvent.click(screen.getByRole('button', { name: 'Export local data' }))
    await tick(0)
    expect(screen.getByText('could not find Downloads folder')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Show in folder' })).not.toBeInTheDocument()
    expect(vi.mocked(trackEvent).mock.calls).toEqual([
      ['local_export_started'],
      ['local_export_failed', { error_kind: 'unknown' }],
    ])
    expect(screen.getByRole('button', { name: 'Export local data' })).toBeEnabled()
  })
})
