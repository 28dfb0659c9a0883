import { act, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { trackEvent } from '@/analytics/client'
import type { PermissionState } from '@/bridge/types'
import { initialStoreData, useStore } from '@/store'
import { freshLifecycle, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { launchAtLoginCopy, permissionCopy } from './copy'
import { launchAtLoginCaption } from './LaunchAtLoginRow'
import { OnboardingFlow, STAGE3_POLL_MS } from './OnboardingFlow'
import { PermissionRow, permissionButtonLabel } from './PermissionRow'

vi.mock('@/analytics/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/analytics/client')>()),
  trackEvent: vi.fn(),
}))

let fake: FakeTransport
let infoLines: string[]

const events = () => vi.mocked(trackEvent).mock.calls.map(([name, props]) => [name, props ?? {}])
const eventNames = () => events().map(([name]) => name)

function setPermission(p: PermissionState) {
  fake.handlers.refresh_permissions = () => ({ accessibilityPermission: p })
  const lifecycle = fake.handlers.get_lifecycle_state
  fake.handlers.get_lifecycle_state = (a) => ({
    ...(lifecycle(a) as object),
    accessibilityPermission: p,
  })
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve()
  })
}

function startAt(stage: 1 | 2 | 3 | 4, patch: Partial<ReturnType<typeof initialStoreData>> = {}) {
  useStore.setState({ ...initialStoreData(), onboardingStage: stage, ...patch })
  return render(<OnboardingFlow />)
}

// A stage takes presses once it has been on screen a moment (so a double click
// advances one stage); the steps are pressed then, as a person would.
const pressable = () =>
  vi.waitFor(() => expect(document.querySelector('[data-press-armed]')).not.toBeNull(), {
    timeout: 5000,
  })
async function press(element: Element) {
  await pressable()
  await userEvent.click(element)
}

const continueButton = () => screen.getByRole('button', { name: /^Continue/ })
const openDashboard = () => screen.getByRole('button', { name: /Open dashboard|Enabling\.\.\./ })

// Clicks through whole stages: a busy machine may need more than the default 5 s.
beforeEach(() => {
  vi.mocked(trackEvent).mockClear()
  fake = installFakeTransport()
  infoLines = []
  vi.spyOn(console, 'info').mockImplementation((line: string) => void infoLines.push(line))
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('stages 1 and 2', { timeout: 20_000 }, () => {
  it('walks from stage 1 to 3 with the log lines and analytics of each step', async () => {
    startAt(1)
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(
      'Brimcast is a cognitive load tracker.',
    )
    expect(screen.getByText('No words, windows, screenshots, or browser URLs are captured.'))
    await press(continueButton())
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(
      'Timing signals, not content.',
    )
    await press(screen.getByRole('button', { name: /Makes sense/ }))
    expect(useStore.getState().onboardingStage).toBe(3)
    await flush()

    expect(events()).toEqual([
      ['onboarding_started', {}],
      ['onboarding_step_viewed', { step: '1' }],
      ['permission_state_observed', { permission_type: 'accessibility', state: 'never' }],
      ['onboarding_step_completed', { step: '1' }],
      ['onboarding_step_viewed', { step: '2' }],
      ['onboarding_step_completed', { step: '2' }],
      ['onboarding_step_viewed', { step: '3' }],
    ])
    const flowLines = infoLines.filter((l) => l.startsWith('[onboarding] OnboardingFlow:'))
    expect(flowLines.slice(0, 5)).toEqual([
      '[onboarding] OnboardingFlow: stage active {"stage":1,"accessibility":"never"}',
      '[onboarding] OnboardingFlow: stage 1 → 2',
      '[onboarding] OnboardingFlow: stage active {"stage":2,"accessibility":"never"}',
      '[onboarding] OnboardingFlow: stage 2 → 3',
      '[onboarding] OnboardingFlow: stage active {"stage":3,"accessibility":"never"}',
    ])
  })

  it('lays the privacy lists out as named sections', () => {
    startAt(2)
    const used = screen.getByRole('region', { name: 'Used in preview' })
    expect(
      within(used)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual([
      'Keyboard timing and corrections',
      'Typing rhythm variability',
      'Personal baseline summaries',
    ])
    expect(screen.getByRole('region', { name: 'Never captured' })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Back to privacy' })).toBeNull()
    // The lists head their own sections under the stage's one top heading.
    expect(within(used).getByRole('heading', { level: 2 })).toHaveTextContent('Used in preview')
    // The scrolling middle is named after the stage and can take keyboard focus.
    const middle = screen.getByRole('region', { name: 'Timing signals, not content.' })
    expect(middle).toContainElement(used)
    expect(middle.tabIndex).toBe(0)
  })
})

describe('stage 3: timing access', { timeout: 20_000 }, () => {
  it.each([
    ['never', 'Open Settings', permissionCopy.pending, 'border-border-strong'],
    ['denied', 'Open Settings', permissionCopy.retry, 'border-error/50'],
    ['granted', 'Granted', permissionCopy.granted, 'border-success/50'],
  ] as const)('with the permission %s shows its row and Continue', (state, label, text, look) => {
    setPermission(state)
    startAt(3, { accessibilityPermission: state })
    const button = screen.getByRole('button', { name: label })
    expect(button.closest('[data-permission-state]')!.className).toContain(look)
    expect(screen.getByText(text)).toBeInTheDocument()
    expect(button).toHaveProperty('disabled', state === 'granted')
    const granted = state === 'granted'
    expect(continueButton()).toHaveProperty('disabled', !granted)
    expect(continueButton().className).toContain(granted ? 'bg-accent' : 'bg-surface-input')
    expect(
      screen.getByText(
        granted ? permissionCopy.continueGranted : permissionCopy.continueNotGranted,
      ),
    ).toBeInTheDocument()
  })

  it('turns green when the 2 s poll finds the permission granted', async () => {
    vi.useFakeTimers()
    startAt(3)
    await flush()
    expect(fake.calls.filter((c) => c.cmd === 'refresh_permissions')).toHaveLength(1)
    setPermission('granted')
    await act(() => vi.advanceTimersByTimeAsync(STAGE3_POLL_MS))
    await flush()
    expect(fake.calls.filter((c) => c.cmd === 'refresh_permissions')).toHaveLength(2)
    expect(screen.getByRole('button', { name: 'Granted' })).toHaveProperty('disabled', true)
    expect(
      screen
        .getByRole('figure', { name: 'Linux access path' })
        .querySelector('[data-step="Return here"]'),
    ).toHaveTextContent('Granted')
    expect(screen.getByText('Timing access is granted.')).toBeInTheDocument()
    expect(continueButton()).toHaveProperty('disabled', false)
    expect(screen.getByText(permissionCopy.continueGranted)).toBeInTheDocument()
    expect(events()).toContainEqual([
      'permission_state_observed',
      { permission_type: 'accessibility', state: 'granted' },
    ])

    vi.useRealTimers()
    await press(continueButton())
    expect(useStore.getState().onboardingStage).toBe(4)
    expect(events()).toContainEqual(['onboarding_step_completed', { step: '3' }])
    expect(infoLines).toContain(
      '[onboarding] OnboardingFlow: stage 3 → 4 {"canContinue":true,"accessibility":"granted"}',
    )
  })

  it('skips poll ticks while a sync is unanswered and stops polling on leaving', async () => {
    vi.useFakeTimers()
    let answer: (v: unknown) => void = () => {}
    fake.handlers.refresh_permissions = () =>
      new Promise((resolve) => (answer = () => resolve({ accessibilityPermission: 'never' })))
    startAt(3)
    await flush()
    await act(() => vi.advanceTimersByTimeAsync(STAGE3_POLL_MS * 3))
    const refreshes = () => fake.calls.filter((c) => c.cmd === 'refresh_permissions').length
    expect(refreshes()).toBe(1)
    answer(null)
    await flush()
    await act(() => vi.advanceTimersByTimeAsync(STAGE3_POLL_MS))
    expect(refreshes()).toBe(2)
    answer(null)
    await flush()

    act(() => screen.getByRole('button', { name: 'Back to privacy' }).click())
    expect(useStore.getState().onboardingStage).toBe(2)
    expect(infoLines).toContain(
      '[onboarding] OnboardingFlow: stage 3 unmount — stop permission poll',
    )
    await act(() => vi.advanceTimersByTimeAsync(STAGE3_POLL_MS * 3))
    expect(refreshes()).toBe(2)
  })

  it('requests access from the row and reports the start of the permission flow', async () => {
    fake.handlers.request_accessibility_permission = () => 'granted'
    setPermission('never')
    startAt(3)
    await flush()
    setPermission('granted')
    await press(screen.getByRole('button', { name: 'Open Settings' }))
    await flush()
    expect(fake.calls.map((c) => c.cmd)).toContain('request_accessibility_permission')
    expect(events()).toContainEqual([
      'permission_flow_started',
      { permission_type: 'accessibility' },
    ])
    expect(screen.getByRole('button', { name: 'Granted' })).toBeInTheDocument()
  })
})

describe('PermissionRow', { timeout: 20_000 }, () => {
  it.each([
    ['never', false, undefined, 'Turn on'],
    ['denied', false, undefined, 'Open Settings'],
    ['granted', false, undefined, 'Granted'],
    ['never', false, 'Open Settings', 'Open Settings'],
    ['never', true, 'Open Settings', 'Opening...'],
    ['denied', true, undefined, 'Opening...'],
    ['granted', true, undefined, 'Checking...'],
  ] as const)('state %s, busy %s, label %s reads %s', (state, busy, given, expected) => {
    expect(permissionButtonLabel(state, busy, given)).toBe(expected)
  })

  it('ignores clicks while busy and tells assistive technology', async () => {
    const onAction = vi.fn()
    const { rerender } = render(
      <PermissionRow title="t" description="d" state="never" busy onAction={onAction} />,
    )
    const button = screen.getByRole('button', { name: 'Opening...' })
    expect(button).toHaveAttribute('aria-busy', 'true')
    await userEvent.click(button)
    expect(onAction).not.toHaveBeenCalled()
    rerender(<PermissionRow title="t" description="d" state="never" onAction={onAction} />)
    await userEvent.click(screen.getByRole('button', { name: 'Turn on' }))
    expect(onAction).toHaveBeenCalledTimes(1)
    expect(infoLines).toContain('[onboarding] PermissionRow: button click {"state":"never"}')
  })
})

describe('a double click', { timeout: 20_000 }, () => {
  // Its second click lands on the next stage's button, which has taken the place of
  // the first one; each next button here would advance the flow once more.
  it.each([
    [1, /^Continue/, /Makes sense/, 2],
    [2, /Makes sense/, /^Continue/, 3],
    [3, /^Continue/, /Open dashboard/, 4],
  ] as const)('on stage %s advances one stage', async (stage, first, second, next) => {
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ accessibilityPermission: 'granted', launchOnLogin: true })
    setPermission('granted')
    startAt(stage, { accessibilityPermission: 'granted', launchOnLogin: true })
    expect(screen.getByRole('button', { name: first })).toBeEnabled()
    await press(screen.getByRole('button', { name: first }))
    await userEvent.click(screen.getByRole('button', { name: second }))
    await flush()
    expect(useStore.getState().onboardingStage).toBe(next)
    expect(fake.calls.map((c) => c.cmd)).not.toContain('set_onboarding_complete')
  })
})

describe('stage 4: start at login', { timeout: 20_000 }, () => {
  it.each([
    [
      { checked: true, pending: false, error: 'x' },
      'Brimcast will start when your computer starts.',
    ],
    [{ checked: false, pending: false, error: 'x' }, 'x'],
    [{ checked: false, pending: true, error: null }, 'Enabling startup access...'],
    [{ checked: false, pending: false, error: null }, 'Turn this on to continue.'],
  ])('caption of %o', (row, text) => {
    expect(launchAtLoginCaption(row).text).toBe(text)
  })

  it('opens at once when start at login was already on', () => {
    startAt(4, { launchOnLogin: true, accessibilityPermission: 'granted' })
    const sw = screen.getByRole('switch', { name: 'Start Brimcast when my computer starts' })
    expect(sw).toHaveAttribute('data-state', 'checked')
    expect(sw).toHaveProperty('disabled', true)
    expect(screen.getByText('Brimcast will start when your computer starts.')).toBeInTheDocument()
    expect(openDashboard()).toHaveProperty('disabled', false)
  })

  it('shows the failure text, keeps the button disabled, and a retry turns it on', async () => {
    let fail = true
    let release: () => void = () => {}
    fake.handlers.set_launch_on_login = () =>
      new Promise((resolve, reject) => {
        release = () => (fail ? reject('autostart folder is not a directory') : resolve(null))
      })
    fake.handlers.get_lifecycle_state = () =>
      freshLifecycle({ accessibilityPermission: 'granted', launchOnLogin: !fail })
    startAt(4, { accessibilityPermission: 'granted' })
    expect(openDashboard()).toHaveProperty('disabled', true)

    const sw = screen.getByRole('switch', { name: 'Start Brimcast when my computer starts' })
    await press(sw)
    expect(openDashboard()).toHaveTextContent('Enabling...')
    expect(screen.getByText('Enabling startup access...')).toBeInTheDocument()
    expect(sw).toHaveProperty('disabled', true)
    release()
    await flush()
    expect(screen.getByText(launchAtLoginCopy.error)).toBeInTheDocument()
    expect(screen.queryByText('autostart folder is not a directory')).toBeNull()
    expect(openDashboard()).toHaveTextContent('Open dashboard')
    expect(openDashboard()).toHaveProperty('disabled', true)

    fail = false
    await press(sw)
    release()
    await flush()
    expect(sw).toHaveAttribute('data-state', 'checked')
    expect(screen.queryByText(launchAtLoginCopy.error)).toBeNull()
    expect(openDashboard()).toHaveProperty('disabled', false)
  })

  it('shows a refused completion as the button note and sends no completion event', async () => {
    fake.handlers.set_onboarding_complete = () => {
      throw 'Cannot complete onboarding until Accessibility is granted.'
    }
    startAt(4, { launchOnLogin: true, accessibilityPermission: 'granted' })
    await press(openDashboard())
    await flush()
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Cannot complete onboarding until Accessibility is granted.',
    )
    expect(useStore.getState().onboardingStage).toBe(4)
    expect(openDashboard()).toHaveProperty('disabled', false)
    expect(eventNames()).toContain('onboarding_step_completed')
    expect(eventNames()).not.toContain('onboarding_completed')

    fake.handlers.set_onboarding_complete = () => null
    await press(openDashboard())
    await flush()
    expect(useStore.getState()).toMatchObject({
      onboardingStage: 'complete',
      activeWindow: 'dashboard',
    })
    const names = eventNames()
    expect(names.filter((n) => n === 'onboarding_completed')).toHaveLength(1)
    expect(names.at(-1)).toBe('onboarding_completed')
    expect(fake.calls.filter((c) => c.cmd === 'set_onboarding_complete').at(-1)!.args).toEqual({
      value: true,
    })
  })
})
