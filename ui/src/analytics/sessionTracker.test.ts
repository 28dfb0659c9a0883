import { createSessionTracker, durationBucket, type SessionTimers } from './sessionTracker'

function setup(engagedAfterMs?: number) {
  const sent: [string, Record<string, unknown> | undefined][] = []
  const timers: SessionTimers = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  }
  const tracker = createSessionTracker({
    track: (name, props) => sent.push([name, props]),
    timers,
    ...(engagedAfterMs !== undefined ? { engagedAfterMs } : {}),
  })
  return { sent, tracker, names: () => sent.map(([n]) => n) }
}

describe('session tracker', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('opens a session once and views each surface once', () => {
    const { tracker, sent, names } = setup()
    expect(tracker.show('dashboard')).toBe(true)
    expect(tracker.view('dashboard')).toBe(false)
    expect(tracker.view('settings')).toBe(true)
    expect(tracker.show('settings')).toBe(false)
    expect(names()).toEqual([
      'desktop_app_opened',
      'desktop_session_started',
      'dashboard_viewed',
      'settings_viewed',
    ])
    expect(sent[0]).toEqual(['desktop_app_opened', { surface: 'dashboard' }])
    expect(sent[2]).toEqual(['dashboard_viewed', { surface: 'dashboard' }])
  })

  it('sends the engaged event after the delay, and not after an early hide', () => {
    const a = setup()
    a.tracker.show('dashboard')
    vi.advanceTimersByTime(59_999)
    expect(a.names()).not.toContain('desktop_session_engaged')
    vi.advanceTimersByTime(1)
    expect(a.sent.at(-1)).toEqual([
      'desktop_session_engaged',
      { surface: 'dashboard', duration_bucket: '60s' },
    ])

    const b = setup()
    b.tracker.show('settings')
    vi.advanceTimersByTime(30_000)
    expect(b.tracker.hide()).toBe(true)
    vi.advanceTimersByTime(60_000)
    expect(b.names()).not.toContain('desktop_session_engaged')
    expect(b.tracker.hide()).toBe(false)
  })

  it('forgets the last surface on hide and ignores views without a session', () => {
    const { tracker, names } = setup()
    expect(tracker.view('dashboard')).toBe(false)
    tracker.show('dashboard')
    tracker.hide()
    tracker.show('dashboard')
    expect(names().filter((n) => n === 'dashboard_viewed')).toHaveLength(2)
    expect(tracker.view('data_inspector')).toBe(true)
    expect(tracker.view('onboarding')).toBe(true)
    expect(names().at(-1)).toBe('data_inspector_opened')
    tracker.dispose()
    vi.advanceTimersByTime(120_000)
    expect(names()).not.toContain('desktop_session_engaged')
  })

  it.each([
    [59_999, '60s'],
    [180_000, '180s'],
    [599_999, '180s'],
    [600_000, '600s'],
  ])('buckets %d ms as %s', (ms, bucket) => {
    expect(durationBucket(ms)).toBe(bucket)
  })
})
