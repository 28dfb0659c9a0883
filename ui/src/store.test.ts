import {
  analyticsSnapshot,
  initAnalytics,
  resetAnalyticsForTests,
  trackEvent,
} from '@/analytics/client'
import { ANALYTICS_PREFERENCE_KEY } from '@/analytics/optOutSync'
import { normalizeLifecycle } from '@/bridge/normalize'
import type { DashboardState } from '@/bridge/types'
import {
  commandNames,
  freshDashboard,
  freshLifecycle,
  installFakeTransport,
  type FakeTransport,
} from '@/test/fakeTransport'
import { initialStoreData, STORE_PERSIST_KEY, useStore } from './store'

vi.mock('@/analytics/client', async (actual) => ({
  ...(await actual<typeof import('@/analytics/client')>()),
  trackEvent: vi.fn(),
}))

let fake: FakeTransport

beforeEach(() => {
  localStorage.clear()
  resetAnalyticsForTests()
  useStore.setState(initialStoreData())
  fake = installFakeTransport()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const s = () => useStore.getState()

describe('hydrateFromLifecycle', () => {
  it('applies the record and derives the banner from a denied permission', () => {
    s().hydrateFromLifecycle(
      normalizeLifecycle(
        freshLifecycle({
          accessibilityPermission: 'denied',
          trackingPaused: true,
          syncStatus: 'stale',
        }),
      ),
    )
    expect(s()).toMatchObject({
      accessibilityPermission: 'denied',
      bannerAccessibility: true,
      trackingPaused: true,
      syncState: 'ok',
    })
    s().hydrateFromLifecycle(
      normalizeLifecycle(freshLifecycle({ accessibilityPermission: 'bogus' })),
    )
    expect(s()).toMatchObject({ accessibilityPermission: 'never', bannerAccessibility: false })
  })

  it('clears the start-at-login error only when start at login is on', () => {
    useStore.setState({ launchOnLoginError: 'boom' })
    s().hydrateFromLifecycle(normalizeLifecycle(freshLifecycle({ launchOnLogin: false })))
    expect(s().launchOnLoginError).toBe('boom')
    s().hydrateFromLifecycle(normalizeLifecycle(freshLifecycle({ launchOnLogin: true })))
    expect(s().launchOnLoginError).toBeNull()
    expect(s().launchOnLogin).toBe(true)
  })
})

describe('hydrateFromDashboard', () => {
  it('copies the record in one update and counts every record', () => {
    const d = freshDashboard({
      journeyDay: 15,
      gaugeLocked: false,
      fuelValue: 6,
      syncStatus: 'stale',
      founderEmail: 'me@example.com',
    }) as DashboardState
    s().hydrateFromDashboard(d)
    s().hydrateFromDashboard(d)
    expect(s()).toMatchObject({
      journeyDay: 15,
      gaugeState: 'active',
      fuelValue: 6,
      dashboardRevision: 2,
      syncState: 'ok',
      founderEmailDraft: 'me@example.com',
      dashboardState: d,
    })
    expect(s().user).toEqual({
      deviceId: d.deviceId,
      email: 'me@example.com',
      isFounder: true,
      installedAt: new Date(d.installedAtUtc * 1000),
    })
  })

  it('keeps the objects it holds when a record equals the last one, and counts it', () => {
    s().hydrateFromDashboard(freshDashboard({ fuelValue: 5 }) as DashboardState)
    const held = { state: s().dashboardState, vitals: s().vitals, user: s().user }
    // Every minute's record arrives as a new object, equal while nothing was captured.
    s().hydrateFromDashboard(freshDashboard({ fuelValue: 5 }) as DashboardState)
    expect(s().dashboardRevision).toBe(2)
    expect(s().dashboardState).toBe(held.state)
    expect(s().vitals).toBe(held.vitals)
    expect(s().user).toBe(held.user)

    const changed = freshDashboard({ fuelValue: 6 }) as DashboardState
    s().hydrateFromDashboard(changed)
    expect(s().dashboardState).toEqual(changed)
    expect(s().dashboardState).not.toBe(held.state)
    expect(s().dashboardState!.vitals).toBe(held.state!.vitals)
    expect(s().dashboardRevision).toBe(3)
  })

  it('keeps the draft and marks no founder without an e-mail', () => {
    useStore.setState({ founderEmailDraft: 'typing…' })
    s().hydrateFromDashboard(freshDashboard() as DashboardState)
    expect(s().founderEmailDraft).toBe('typing…')
    expect(s().user.isFounder).toBe(false)
    expect('email' in s().user).toBe(false)
  })
})

describe('persistence', () => {
  it.each([
    ['a finite day', '{"journeyDay":12,"onboardingStage":"complete","completeOnboarding":1}', 12],
    ['a day as text', '{"journeyDay":"12","onboardingStage":"complete"}', null],
    ['an endless day', '{"journeyDay":1e999}', null],
    ['no object', 'null', null],
  ])('restores %s and nothing else', async (_what, state, day) => {
    const before = s()
    localStorage.setItem(STORE_PERSIST_KEY, `{"state":${state},"version":0}`)
    await useStore.persist.rehydrate()
    expect(s().journeyDay).toBe(day ?? before.journeyDay)
    expect(s().onboardingStage).toBe(before.onboardingStage)
    expect(s().completeOnboarding).toBe(before.completeOnboarding)
  })

  it('writes the record again only when it changed', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem')
    const writes = () => setItem.mock.calls.filter(([key]) => key === STORE_PERSIST_KEY).length
    s().hydrateFromDashboard(freshDashboard({ journeyDay: 9 }) as DashboardState)
    const first = writes()
    expect(first).toBeGreaterThan(0)
    s().hydrateFromDashboard(freshDashboard({ journeyDay: 9, fuelValue: 2 }) as DashboardState)
    useStore.setState({ activeWindow: 'settings' })
    expect(writes()).toBe(first)
    s().hydrateFromDashboard(freshDashboard({ journeyDay: 10 }) as DashboardState)
    expect(writes()).toBe(first + 1)
    expect(JSON.parse(localStorage.getItem(STORE_PERSIST_KEY)!).state).toEqual({ journeyDay: 10 })
  })

  it('writes only journeyDay under its key', () => {
    s().hydrateFromDashboard(freshDashboard({ journeyDay: 9 }) as DashboardState)
    const stored = JSON.parse(localStorage.getItem(STORE_PERSIST_KEY)!)
    expect(stored).toEqual({ state: { journeyDay: 9 }, version: 0 })
  })
})

describe('analytics preference', () => {
  it.each([
    [{}, true],
    [{ analytics_enabled: 'FALSE' }, true],
    [{ analytics_enabled: 'true' }, true],
    [{ analytics_enabled: 'false' }, false],
  ])('settings %j give %s', async (settings, expected) => {
    fake.handlers.get_settings = () => settings
    await s().loadAnalyticsSettings()
    expect(s().analyticsEnabled).toBe(expected)
    expect(analyticsSnapshot().enabled).toBe(expected)
  })

  it('restores the old value in store and client when saving fails', async () => {
    initAnalytics({ projectKey: '', enabled: true })
    fake.handlers.set_setting = () => {
      throw 'database is locked'
    }
    await expect(s().setAnalyticsEnabledPreference(false)).rejects.toBe('database is locked')
    expect(s().analyticsEnabled).toBe(true)
    expect(analyticsSnapshot().enabled).toBe(true)
    expect(localStorage.getItem(ANALYTICS_PREFERENCE_KEY)).toBeNull()
  })

  it('saves the setting as text and announces it to the other pages', async () => {
    await s().setAnalyticsEnabledPreference(false)
    expect(fake.calls.at(-1)).toEqual({
      cmd: 'set_setting',
      args: { key: 'analytics_enabled', value: 'false' },
    })
    expect(analyticsSnapshot().enabled).toBe(false)
    expect(localStorage.getItem(ANALYTICS_PREFERENCE_KEY)).toBe('false')
  })
})

describe('grantAccessibility', () => {
  beforeEach(() => {
    fake.handlers.request_accessibility_permission = () => 'requested'
    fake.handlers.open_accessibility_settings = () => null
  })

  it.each([
    ['never', ['request_accessibility_permission', 'refresh_permissions', 'get_lifecycle_state']],
    ['denied', ['open_accessibility_settings', 'refresh_permissions', 'get_lifecycle_state']],
    ['granted', ['refresh_permissions', 'get_lifecycle_state']],
  ] as const)('with %s sends %j', async (permission, expected) => {
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ accessibilityPermission: permission })
    useStore.setState({ accessibilityPermission: permission })
    await s().grantAccessibility()
    expect(commandNames(fake)).toEqual(expected)
    expect(s().accessibilityRequestPending).toBe(false)
  })

  it('swallows a failure and ends not pending', async () => {
    fake.handlers.request_accessibility_permission = () => {
      throw 'no display'
    }
    await expect(s().grantAccessibility()).resolves.toBeUndefined()
    expect(s().accessibilityRequestPending).toBe(false)
  })
})

describe('other actions', () => {
  it('completeOnboarding leaves the stage unchanged on refusal', async () => {
    fake.handlers.set_onboarding_complete = () => {
      throw 'accessibility permission is required'
    }
    useStore.setState({ onboardingStage: 4 })
    await expect(s().completeOnboarding()).rejects.toBe('accessibility permission is required')
    expect(s().onboardingStage).toBe(4)
    fake.handlers.set_onboarding_complete = () => null
    await s().completeOnboarding()
    expect(s()).toMatchObject({ onboardingStage: 'complete', activeWindow: 'dashboard' })
    expect(fake.calls.at(-1)).toEqual({ cmd: 'set_onboarding_complete', args: { value: true } })
  })

  it('enableLaunchOnLoginForOnboarding records a failure text', async () => {
    fake.handlers.set_launch_on_login = () => {
      throw 'cannot write autostart entry'
    }
    await s().enableLaunchOnLoginForOnboarding()
    expect(s()).toMatchObject({
      launchOnLogin: false,
      launchOnLoginError: 'cannot write autostart entry',
      launchOnLoginPending: false,
    })
    fake.handlers.set_launch_on_login = () => null
    await s().enableLaunchOnLoginForOnboarding()
    expect(s()).toMatchObject({ launchOnLogin: true, launchOnLoginError: null })
  })

  it('refreshDashboard swallows failures; saveFounderEmail trims and marks the founder', async () => {
    fake.handlers.get_dashboard_state = () => {
      throw 'db gone'
    }
    await expect(s().refreshDashboard()).resolves.toBeUndefined()
    fake.handlers.save_founder_email = () => null
    useStore.setState({ founderEmailDraft: '  me@example.com ' })
    await s().saveFounderEmail()
    expect(fake.calls.at(-1)).toEqual({
      cmd: 'save_founder_email',
      args: { email: 'me@example.com' },
    })
    expect(s().user).toMatchObject({ email: 'me@example.com', isFounder: true })
  })

  it('applyDevProfile refuses an unknown id', () => {
    const before = { ...s() }
    s().applyDevProfile('nope')
    expect(console.error).toHaveBeenCalledWith('applyDevProfile: unknown id', 'nope')
    expect(s().activeWindow).toBe(before.activeWindow)
  })
})

describe('withdrawAllData', () => {
  const remoteFailure =
    'Your data on this device is deleted, but the server could not be reached to delete it ' +
    'there: withdraw HTTP 503 Service Unavailable: '
  const failed = [['withdraw_started'], ['withdraw_failed', { error_kind: 'unknown' }]]

  it.each([
    {
      when: 'it succeeds',
      answer: () => null,
      commands: ['withdraw_all_data', 'get_dashboard_state'],
      events: [['withdraw_started'], ['withdraw_completed']],
    },
    {
      when: 'only the server could not delete: the local data is gone all the same',
      answer: () => Promise.reject(remoteFailure),
      commands: ['withdraw_all_data', 'get_dashboard_state'],
      events: failed,
    },
    {
      when: 'it is refused otherwise: nothing was deleted',
      answer: () => Promise.reject('database is locked'),
      commands: ['withdraw_all_data'],
      events: failed,
    },
  ])('reads the dashboard again as needed when $when', async ({ answer, commands, events }) => {
    vi.mocked(trackEvent).mockClear()
    fake.handlers.withdraw_all_data = answer
    fake.handlers.get_dashboard_state = () => freshDashboard({ deviceId: 'after-withdrawal' })
    const done = s().withdrawAllData()
    if (events === failed) await expect(done).rejects.toBeDefined()
    else await done
    expect(commandNames(fake)).toEqual(commands)
    expect(vi.mocked(trackEvent).mock.calls).toEqual(events)
    expect(s().user.deviceId === 'after-withdrawal').toBe(commands.length === 2)
  })

  it('passes the remote failure on unchanged, for the screen to show', async () => {
    fake.handlers.withdraw_all_data = () => Promise.reject(remoteFailure)
    await expect(s().withdrawAllData()).rejects.toBe(remoteFailure)
  })
})

describe('checkForUpdates', () => {
  const offer = { rid: 3, currentVersion: '0.1.1', version: '0.2.0', body: 'Faster.' }
  it.each<[string, () => unknown, Record<string, unknown>, string]>([
    ['no update', () => null, { status: 'idle' }, 'none'],
    [
      'an offer',
      () => offer,
      { status: 'available', currentVersion: '0.1.1', nextVersion: '0.2.0', notes: 'Faster.' },
      'available',
    ],
    [
      'a failed check',
      () => Promise.reject('update feed HTTP 502 Bad Gateway: '),
      { status: 'error', error: 'update feed HTTP 502 Bad Gateway: ' },
      'error',
    ],
  ])(
    'after %s shows %j and sends update_check_completed with result "%s"',
    async (_, answer, shown, result) => {
      vi.mocked(trackEvent).mockClear()
      fake.handlers['plugin:updater|check'] = answer
      const done = s().checkForUpdates()
      expect(s().updateState).toEqual({ status: 'checking' })
      await done
      expect(s().updateState).toMatchObject(shown)
      expect(s().updateState.checkedAt).toEqual(expect.any(Number))
      expect(vi.mocked(trackEvent).mock.calls).toEqual([['update_check_completed', { result }]])
    },
  )
})
