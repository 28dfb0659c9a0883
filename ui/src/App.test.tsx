import { act, fireEvent, render, screen } from '@testing-library/react'
import {
  initAnalytics,
  resetAnalyticsForTests,
  setAnalyticsSdk,
  type AnalyticsSdk,
} from '@/analytics/client'
import { ANALYTICS_PREFERENCE_KEY } from '@/analytics/optOutSync'
import { freshLifecycle, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { App, PERMISSION_POLL_MS, UPDATE_FIRST_CHECK_MS } from './App'
import { bootPage } from './boot'
import { ErrorBoundary } from './ErrorBoundary'
import { initialStoreData, useStore } from './store'

let fake: FakeTransport

function setLocation(search: string) {
  window.history.replaceState(null, '', `/index.html${search}`)
}

async function mount() {
  const view = render(<App />)
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve()
  })
  return view
}

beforeEach(() => {
  localStorage.clear()
  resetAnalyticsForTests()
  useStore.setState(initialStoreData())
  setLocation('')
  fake = installFakeTransport()
  fake.handlers['plugin:updater|check'] = () => null
  window.matchMedia = ((q: string) => ({
    matches: false,
    media: q,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('boot', () => {
  it('reads the native state in order and routes a fresh install to onboarding', async () => {
    await mount()
    expect(fake.calls.map((c) => c.cmd).slice(0, 4)).toEqual([
      'refresh_permissions',
      'get_lifecycle_state',
      'get_dashboard_state',
      'get_settings',
    ])
    expect(useStore.getState()).toMatchObject({ activeWindow: 'onboarding', onboardingStage: 1 })
    expect(document.querySelector('[data-frame="onboarding"]')).not.toBeNull()
    for (const ev of [
      'app://main-window-shown',
      'app://main-window-hidden',
      'app://startup-mode',
      'app://navigate',
      'app://lifecycle-updated',
      'app://dashboard-updated',
      'app://dev-fixture',
    ]) {
      expect(fake.listenerCount(ev)).toBeGreaterThan(0)
    }
  })

  it('routes an onboarded install to the dashboard inside the main frame', async () => {
    fake.handlers.get_lifecycle_state = () => freshLifecycle({ onboardingComplete: true })
    await mount()
    expect(useStore.getState()).toMatchObject({
      activeWindow: 'dashboard',
      onboardingStage: 'complete',
    })
    expect(screen.getByTestId('capture-status-pill')).toHaveTextContent('Access needed')
    expect(document.querySelector('[data-screen="dashboard"]')).not.toBeNull()
  })

  it('follows navigate, startup-mode and dashboard events', async () => {
    fake.handlers.get_lifecycle_state = () => freshLifecycle({ onboardingComplete: true })
    await mount()
    act(() => fake.emit('app://navigate', { route: 'settings' }))
    expect(useStore.getState().activeWindow).toBe('settings')
    expect(document.querySelector('[data-screen="settings"]')).not.toBeNull()
    act(() => fake.emit('app://navigate', { route: 'raw-log' }))
    act(() => fake.emit('app://navigate', {}))
    expect(useStore.getState().activeWindow).toBe('settings')
    act(() => fake.emit('app://navigate', { route: 'dashboard' }))
    expect(useStore.getState().activeWindow).toBe('dashboard')
    const rev = useStore.getState().dashboardRevision
    act(() =>
      fake.emit('app://dashboard-updated', {
        ...useStore.getState().dashboardState,
        journeyDay: 3,
      }),
    )
    expect(useStore.getState()).toMatchObject({ dashboardRevision: rev + 1, journeyDay: 3 })
    act(() => fake.emit('app://startup-mode', { mode: 'onboarding' }))
    expect(useStore.getState().activeWindow).toBe('onboarding')
  })

  it('stops at a failing step and reports it when analytics run', async () => {
    const captured: unknown[] = []
    setAnalyticsSdk({
      init() {},
      register() {},
      clear_opt_in_out_capturing() {},
      debug() {},
      identify() {},
      opt_out_capturing() {},
      opt_in_capturing() {},
      capture() {},
      captureException: (e: unknown, p: unknown) => captured.push([e, p]),
    } satisfies AnalyticsSdk)
    const subs: (() => void)[] = []
    // A first boot starts analytics; a second one fails at its first command.
    await bootPage({
      tracker: { show: () => true, view: () => true, hide: () => true, dispose() {} },
      keep: (u) => subs.push(u),
      projectKey: 'phc_test',
    })
    fake.handlers.refresh_permissions = () => {
      throw 'bridge down'
    }
    const before = fake.calls.length
    await bootPage({
      tracker: { show: () => true, view: () => true, hide: () => true, dispose() {} },
      keep: (u) => subs.push(u),
      projectKey: 'phc_test',
    })
    expect(fake.calls.length).toBe(before + 1)
    expect(captured).toHaveLength(1)
    expect((captured[0] as [Error, Record<string, unknown>])[1]).toEqual({
      analytics_stream: 'desktop',
      error_context: 'app_boot',
    })
  })

  it.each([
    [false, ['onboarding_started', 'onboarding_step_viewed']],
    [true, []],
  ])('a boot with popover=%s routed to onboarding sends %j', async (popover, expected) => {
    const names: string[] = []
    setAnalyticsSdk({
      init() {},
      register() {},
      clear_opt_in_out_capturing() {},
      debug() {},
      identify() {},
      opt_out_capturing() {},
      opt_in_capturing() {},
      capture: (name: string) => void names.push(name),
      captureException() {},
    } satisfies AnalyticsSdk)
    const shown: string[] = []
    await bootPage({
      tracker: { show: (s) => !!shown.push(s), view: () => true, hide: () => true, dispose() {} },
      keep: () => {},
      projectKey: 'phc_test',
      popover,
    })
    expect(names.filter((n) => n.startsWith('onboarding_'))).toEqual(expected)
    expect(shown).toEqual(popover ? [] : ['onboarding'])
  })

  it.each([
    ['refresh_permissions', 'database is locked'],
    ['get_lifecycle_state', 'attempt to write a readonly database'],
    ['get_dashboard_state', 'disk I/O error'],
  ])(
    'a failed %s shows its failure and Try again, never onboarding, to an onboarded user',
    async (failing, text) => {
      fake.handlers.get_lifecycle_state = () => freshLifecycle({ onboardingComplete: true })
      const answer = fake.handlers[failing]
      let fail = true
      fake.handlers[failing] = (args) => {
        if (fail) throw text
        return answer(args)
      }
      await mount()
      expect(useStore.getState()).toMatchObject({ bootStatus: 'failed', bootError: text })
      expect(document.querySelector('[data-screen="onboarding"]')).toBeNull()
      expect(document.querySelector('[data-frame="main"]')).toBeNull()
      expect(screen.getByRole('alert')).toHaveTextContent(text)

      // A second failure shows its own text; then the store answers.
      fake.handlers[failing] = () => {
        throw 'still locked'
      }
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Try again' }))
        for (let i = 0; i < 20; i++) await Promise.resolve()
      })
      expect(screen.getByRole('alert')).toHaveTextContent('still locked')
      fail = false
      fake.handlers[failing] = (args) => answer(args)
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Try again' }))
        for (let i = 0; i < 20; i++) await Promise.resolve()
      })
      expect(screen.queryByRole('alert')).toBeNull()
      expect(useStore.getState()).toMatchObject({
        bootStatus: 'ready',
        bootError: null,
        activeWindow: 'dashboard',
        onboardingStage: 'complete',
      })
      expect(document.querySelector('[data-screen="dashboard"]')).not.toBeNull()
      // The attempts that failed left no subscription behind: one of each.
      expect(fake.listenerCount('app://lifecycle-updated')).toBe(1)
    },
  )

  it('shows no screen before the first reads are in', async () => {
    let release: () => void = () => {}
    fake.handlers.get_lifecycle_state = () =>
      new Promise((resolve) => {
        release = () => resolve(freshLifecycle({ onboardingComplete: true }))
      })
    await mount()
    expect(useStore.getState().bootStatus).toBe('loading')
    expect(document.querySelector('[data-screen]')).toBeNull()
    expect(screen.queryByTestId('capture-status-pill')).toBeNull()
    await act(async () => {
      release()
      for (let i = 0; i < 20; i++) await Promise.resolve()
    })
    expect(document.querySelector('[data-screen="dashboard"]')).not.toBeNull()
  })

  it('a boot that fails after subscribing cancels what it subscribed', async () => {
    const listen = fake.listen
    fake.listen = async (event, handler) => {
      if (event === 'app://dev-fixture') throw 'event stream closed'
      return listen(event, handler)
    }
    await mount()
    expect(useStore.getState()).toMatchObject({
      bootStatus: 'failed',
      bootError: 'event stream closed',
    })
    for (const ev of ['app://main-window-shown', 'app://navigate', 'app://lifecycle-updated'])
      expect(fake.listenerCount(ev)).toBe(0)
  })

  it('cancels its subscriptions on teardown', async () => {
    const view = await mount()
    view.unmount()
    expect(fake.listenerCount('app://navigate')).toBe(0)
    expect(fake.listenerCount('app://dashboard-updated')).toBe(0)
  })
})

describe('background work', () => {
  it('polls permissions every 2 s while the dashboard shows the banner', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ onboardingComplete: true, accessibilityPermission: 'denied' })
    fake.handlers.refresh_permissions = () => ({ accessibilityPermission: 'denied' })
    await mount()
    const count = () => fake.calls.filter((c) => c.cmd === 'refresh_permissions').length
    const start = count()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 2)
    })
    expect(count()).toBeGreaterThanOrEqual(start + 2)
    act(() => useStore.setState({ activeWindow: 'settings' }))
    const stopped = count()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 3)
    })
    expect(count()).toBe(stopped)
  })

  it('skips poll ticks while the previous pass has not answered', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ onboardingComplete: true, accessibilityPermission: 'denied' })
    await mount()
    const count = () => fake.calls.filter((c) => c.cmd === 'refresh_permissions').length
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS)
    })
    let answer: () => void = () => {}
    fake.handlers.refresh_permissions = () =>
      new Promise((resolve) => (answer = () => resolve({ accessibilityPermission: 'denied' })))
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS)
    })
    const hung = count()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 3)
    })
    expect(count()).toBe(hung)
    await act(async () => {
      answer()
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS)
    })
    expect(count()).toBe(hung + 1)
  })

  it('checks for updates 30 s after the dashboard shows, restarting the delay on return', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    fake.handlers.get_lifecycle_state = () => freshLifecycle({ onboardingComplete: true })
    await mount()
    const checks = () => fake.calls.filter((c) => c.cmd === 'plugin:updater|check').length
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20_000)
    })
    act(() => useStore.setState({ activeWindow: 'settings' }))
    act(() => useStore.setState({ activeWindow: 'dashboard' }))
    await act(async () => {
      await vi.advanceTimersByTimeAsync(UPDATE_FIRST_CHECK_MS - 1000)
    })
    expect(checks()).toBe(0)
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000)
    })
    expect(checks()).toBe(1)
  })

  it('the tray popover boots but neither polls nor re-syncs on focus', async () => {
    setLocation('?trayPopover=today')
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ onboardingComplete: true, accessibilityPermission: 'denied' })
    await mount()
    expect(document.querySelector('[data-screen="tray-popover"]')).not.toBeNull()
    const n = fake.calls.length
    act(() => {
      window.dispatchEvent(new Event('focus'))
    })
    await act(async () => {
      await new Promise((r) => setTimeout(r, 50))
    })
    expect(fake.calls.length).toBe(n)
    act(() =>
      fake.emit('app://dashboard-updated', {
        ...useStore.getState().dashboardState,
        journeyDay: 4,
      }),
    )
    expect(useStore.getState().journeyDay).toBe(4)
  })

  it('the header pill says Saving paused while the native side cannot store minutes', async () => {
    const onboarded = { onboardingComplete: true, accessibilityPermission: 'granted' }
    const trayStateBecomes = (trayState: string) =>
      act(() => fake.emit('app://lifecycle-updated', freshLifecycle({ ...onboarded, trayState })))
    fake.handlers.get_lifecycle_state = () => freshLifecycle(onboarded)
    await mount()
    const pill = () => screen.getByTestId('capture-status-pill')
    expect(pill()).toHaveTextContent('Capture active')
    trayStateBecomes('storage')
    expect(pill()).toHaveTextContent('Saving paused')
    expect(pill()).toHaveAttribute('data-kind', 'storage')
    expect(
      screen.getByText(
        'Brimcast cannot write its data file right now; recent minutes are kept until it can.',
      ),
    ).toBeInTheDocument()
    trayStateBecomes('active')
    expect(pill()).toHaveTextContent('Capture active')
  })

  it('the tray popover chip follows pause and access changes', async () => {
    setLocation('?trayPopover=today')
    const onboarded = { onboardingComplete: true, accessibilityPermission: 'granted' }
    fake.handlers.get_lifecycle_state = () => freshLifecycle(onboarded)
    await mount()
    const chip = () => screen.getByTestId('today-chip').textContent
    expect(chip()).toBe('Learning')
    act(() =>
      fake.emit('app://lifecycle-updated', freshLifecycle({ ...onboarded, trackingPaused: true })),
    )
    expect(chip()).toBe('Paused')
    act(() =>
      fake.emit(
        'app://lifecycle-updated',
        freshLifecycle({ ...onboarded, trackingPaused: true, accessibilityPermission: 'denied' }),
      ),
    )
    expect(chip()).toBe('Access needed')
  })

  it('re-syncs on focus in the main window', async () => {
    await mount()
    const n = fake.calls.length
    await act(async () => {
      window.dispatchEvent(new Event('focus'))
      await new Promise((r) => setTimeout(r, 20))
    })
    expect(fake.calls.slice(n).map((c) => c.cmd)).toEqual([
      'refresh_permissions',
      'get_lifecycle_state',
      'get_dashboard_state',
    ])
  })

  it('leaves analytics off in the store when the settings cannot be read at boot', async () => {
    fake.handlers.get_settings = () => {
      throw 'database is locked'
    }
    await mount()
    expect(useStore.getState().analyticsEnabled).toBe(false)
  })

  it('ignores a dashboard event without a record', async () => {
    await mount()
    const before = useStore.getState().journeyDay
    expect(() => act(() => fake.emit('app://dashboard-updated', null))).not.toThrow()
    expect(useStore.getState().journeyDay).toBe(before)
  })

  it('applies an analytics switch announced by another page', async () => {
    await mount()
    expect(useStore.getState().analyticsEnabled).toBe(true)
    act(() => {
      window.dispatchEvent(
        new StorageEvent('storage', { key: ANALYTICS_PREFERENCE_KEY, newValue: 'false' }),
      )
    })
    expect(useStore.getState().analyticsEnabled).toBe(false)
    act(() => fake.emit('app://analytics-updated', { enabled: true }))
    expect(useStore.getState().analyticsEnabled).toBe(true)
  })
})

describe('ErrorBoundary', () => {
  it('blanks the page and reports the render error once', () => {
    const captured: unknown[] = []
    resetAnalyticsForTests()
    setAnalyticsSdk({
      init() {},
      register() {},
      clear_opt_in_out_capturing() {},
      debug() {},
      identify() {},
      opt_out_capturing() {},
      opt_in_capturing() {},
      capture() {},
      captureException: (_e: unknown, p: unknown) => captured.push(p),
    })
    initAnalytics({ projectKey: 'phc_test' })
    function Boom(): never {
      throw new Error('render failed')
    }
    const { container } = render(
      <ErrorBoundary>
        <div>before</div>
        <Boom />
      </ErrorBoundary>,
    )
    expect(container.innerHTML).toBe('')
    expect(captured).toEqual([{ analytics_stream: 'desktop', error_context: 'react_render' }])
  })
})
