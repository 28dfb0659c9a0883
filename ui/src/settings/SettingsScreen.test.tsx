import { Profiler } from 'react'
import { deferred } from '@/test/deferred'
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { initialStoreData, useStore } from '@/store'
import {
  commandNames,
  freshLifecycle,
  installFakeTransport,
  type FakeTransport,
} from '@/test/fakeTransport'
import type { UpdateState } from '@/update/updateController'
import { SettingsScreen, WITHDRAW_CONFIRMATION } from './SettingsScreen'

let fake: FakeTransport

beforeEach(() => {
  useStore.setState(initialStoreData())
  fake = installFakeTransport()
  fake.handlers['plugin:app|version'] = () => '0.1.7'
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

async function renderScreen() {
  const view = render(<SettingsScreen />)
  await act(async () => {})
  return view
}

// The account error is a live region at the top of the tab: there, empty, from the
// first paint, so that a screen reader hears the failure when its text arrives.
const accountError = () => screen.getAllByRole('status')[0]!

const sent = () =>
  commandNames(fake).filter((c) => c !== 'get_lifecycle_state' && !c.startsWith('plugin:app'))

describe('Account tab: founder e-mail', () => {
  it('sends the trimmed address, reads "Saving…" meanwhile and then shows the founder card', async () => {
    const answer = deferred<null>()
    fake.handlers.save_founder_email = () => answer.promise
    await renderScreen()
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: '  ada@example.org ' } })
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled()
    await act(async () => answer.resolve(null))
    expect(fake.calls.find((c) => c.cmd === 'save_founder_email')?.args).toEqual({
      email: 'ada@example.org',
    })
    expect(screen.getByTestId('founder-card')).toHaveTextContent('Founder — $29 locked in')
    expect(screen.getByLabelText('Email')).toHaveValue('ada@example.org')
  })

  it('sends nothing for an empty field with no stored address', async () => {
    await renderScreen()
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: '   ' } })
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await act(async () => {})
    expect(sent()).toEqual([])
  })

  it('shows the failure at the top of the tab and keeps the draft', async () => {
    fake.handlers.save_founder_email = () =>
      Promise.reject('founder HTTP 422 Unprocessable Entity: bad')
    await renderScreen()
    expect(accountError()).toBeEmptyDOMElement()
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ada@example.org' } })
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await act(async () => {})
    expect(accountError()).toHaveTextContent('founder HTTP 422 Unprocessable Entity: bad')
    expect(screen.getByLabelText('Email')).toHaveValue('ada@example.org')
    expect(screen.getByText('Stay in the loop')).toBeInTheDocument()
  })

  it('saves on Enter in the field as Save does, whatever the address looks like', async () => {
    fake.handlers.save_founder_email = () => null
    await renderScreen()
    await userEvent.type(screen.getByLabelText('Email'), 'founder{Enter}')
    expect(fake.calls.filter((c) => c.cmd === 'save_founder_email').map((c) => c.args)).toEqual([
      { email: 'founder' },
    ])
  })

  it('draws nothing but the field itself as keys are typed, and the draft follows them', async () => {
    let commits = 0
    render(
      <Profiler id="settings" onRender={() => commits++}>
        <SettingsScreen />
      </Profiler>,
    )
    await act(async () => {})
    const field = screen.getByLabelText('Email')
    await userEvent.click(field)
    commits = 0
    await userEvent.keyboard('ada@example.org')
    expect(commits).toBe(0)
    expect(useStore.getState().founderEmailDraft).toBe('ada@example.org')
  })

  it('shows an address the store brings in place of unsaved edits', async () => {
    await renderScreen()
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'half-typ' } })
    act(() => useStore.setState({ founderEmailDraft: 'stored@example.org' }))
    expect(screen.getByLabelText('Email')).toHaveValue('stored@example.org')
  })

  it('shows the stored address again when the field is emptied', async () => {
    useStore.setState({
      user: { ...initialStoreData().user, email: 'kept@example.org', isFounder: true },
    })
    await renderScreen()
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: '' } })
    expect(screen.getByLabelText('Email')).toHaveValue('kept@example.org')
  })
})

describe('Account tab: withdraw and delete', () => {
  it('sends nothing when the confirmation is declined', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await renderScreen()
    fireEvent.click(screen.getByRole('button', { name: 'Delete Everything' }))
    await act(async () => {})
    expect(confirm).toHaveBeenCalledWith(WITHDRAW_CONFIRMATION)
    expect(sent()).toEqual([])
  })

  it('withdraws, refreshes the dashboard, and shows a failure as the account error', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    fake.handlers.withdraw_all_data = () => null
    await renderScreen()
    fireEvent.click(screen.getByRole('button', { name: 'Delete Everything' }))
    await act(async () => {})
    expect(sent()).toEqual(['withdraw_all_data', 'get_dashboard_state'])

    fake.handlers.withdraw_all_data = () =>
      Promise.reject('withdraw HTTP 503 Service Unavailable: ')
    fireEvent.click(screen.getByRole('button', { name: 'Delete Everything' }))
    await act(async () => {})
    expect(accountError()).toHaveTextContent('withdraw HTTP 503 Service Unavailable:')
  })
})

describe('Account tab: start at login', () => {
  it('puts the switch back and says where startup applications live when the change fails', async () => {
    fake.handlers.set_launch_on_login = () => Promise.reject('autostart folder is not writable')
    await renderScreen()
    const toggle = screen.getByRole('switch', { name: 'Launch Brimcast on login' })
    fireEvent.click(toggle)
    await act(async () => {})
    expect(fake.calls.find((c) => c.cmd === 'set_launch_on_login')?.args).toEqual({ enabled: true })
    expect(toggle).toHaveAttribute('aria-checked', 'false')
    // Announced: the live region under the section's heading was there, empty, before.
    const startup = screen.getByRole('heading', { name: 'Startup' }).parentElement!
    expect(within(startup).getByRole('status')).toHaveTextContent(
      "Could not update launch at login (autostart folder is not writable). Open your desktop's Startup Applications settings and add Brimcast.",
    )
  })

  it('follows the lifecycle it reads at mount and every lifecycle update', async () => {
    fake.handlers.get_lifecycle_state = () => freshLifecycle({ launchOnLogin: true })
    await renderScreen()
    const toggle = screen.getByRole('switch', { name: 'Launch Brimcast on login' })
    expect(toggle).toHaveAttribute('aria-checked', 'true')
    await act(async () =>
      fake.emit('app://lifecycle-updated', freshLifecycle({ launchOnLogin: false })),
    )
    expect(toggle).toHaveAttribute('aria-checked', 'false')
  })
})

describe('About tab', () => {
  beforeEach(() => useStore.setState({ settingsTab: 'about' }))

  it('shows the version the shell reports, or the configured one when the read fails', async () => {
    const { unmount } = await renderScreen()
    expect(screen.getByText('v0.1.7 · Research Preview')).toBeInTheDocument()
    unmount()
    fake.handlers['plugin:app|version'] = () => Promise.reject('not allowed')
    await renderScreen()
    expect(screen.getByText('v0.1.1 · Research Preview')).toBeInTheDocument()
  })

  it.each<[UpdateState, string, string, string, boolean]>([
    [
      { status: 'idle' },
      'Brimcast version 0.1.7',
      'Brimcast checks for updates quietly and asks before installing.',
      'Check',
      false,
    ],
    [
      { status: 'checking' },
      'Brimcast version 0.1.7',
      'Brimcast checks for updates quietly and asks before installing.',
      'Checking...',
      true,
    ],
    [
      { status: 'available', nextVersion: '0.2.0' },
      'Update available: 0.2.0',
      'Brimcast checks for updates quietly and asks before installing.',
      'Update',
      false,
    ],
    [
      { status: 'downloading', progressPct: 0 },
      'Brimcast version 0.1.7',
      'Downloading the update.',
      'Downloading...',
      true,
    ],
    [
      { status: 'downloading', progressPct: 37 },
      'Brimcast version 0.1.7',
      '37% downloaded.',
      'Downloading...',
      true,
    ],
    [
      { status: 'installing', progressPct: 100 },
      'Brimcast version 0.1.7',
      'Installing the update. Brimcast will reopen automatically.',
      'Restarting...',
      true,
    ],
    [
      { status: 'error', error: '' },
      'Brimcast version 0.1.7',
      'Update check failed. You can try again.',
      'Check',
      false,
    ],
  ])('update row for %j', async (updateState, title, sub, button, disabled) => {
    useStore.setState({ updateState })
    await renderScreen()
    const row = screen.getByText(title).closest('div.rounded-xl') as HTMLElement
    expect(within(row).getByText(sub)).toBeInTheDocument()
    const control = within(row).getByRole('button', { name: button })
    expect(control.hasAttribute('disabled')).toBe(disabled)
  })

  it('opens the links through the native allow-list', async () => {
    fake.handlers.open_external_url = () => null
    await renderScreen()
    fireEvent.click(screen.getByRole('button', { name: /Our methodology/ }))
    await act(async () => {})
    expect(fake.calls.find((c) => c.cmd === 'open_external_url')?.args.url).toMatch(
      /\/methodology\/$/,
    )
  })
})

describe('tabs', () => {
  it('switches through the store and keeps the choice', async () => {
    await renderScreen()
    await userEvent.click(screen.getByRole('tab', { name: 'About' }))
    expect(useStore.getState().settingsTab).toBe('about')
    expect(screen.getByText('Read more')).toBeInTheDocument()
    expect(screen.queryByText('Danger zone')).toBeNull()
  })

  it('is a tab list: each tab controls its panel, and the arrow keys move between them', async () => {
    await renderScreen()
    const tabs = within(screen.getByRole('tablist')).getAllByRole('tab')
    expect(tabs.map((t) => t.textContent)).toEqual(['Account', 'About'])
    const panel = screen.getByRole('tabpanel')
    expect(tabs[0]).toHaveAttribute('aria-controls', panel.id)
    expect(panel).toHaveAttribute('aria-labelledby', tabs[0]!.id)
    expect(within(panel).getByText('Danger zone')).toBeInTheDocument()

    const user = userEvent.setup()
    await user.click(tabs[0]!)
    for (const [key, selected] of [
      ['{ArrowRight}', 'about'],
      ['{ArrowRight}', 'account'],
      ['{ArrowLeft}', 'about'],
    ] as const) {
      await user.keyboard(key)
      expect(useStore.getState().settingsTab).toBe(selected)
      const tab = screen.getByRole('tab', { selected: true })
      expect(document.activeElement).toBe(tab)
      expect(screen.getByRole('tabpanel')).toHaveAttribute('aria-labelledby', tab.id)
    }
    // Tab goes on into the panel's first control.
    await user.tab()
    expect(document.activeElement).toBe(
      within(screen.getByRole('tabpanel')).getByRole('button', { name: 'Check' }),
    )
  })
})
