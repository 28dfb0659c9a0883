import { act, fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { SettingsScreen } from '@/settings/SettingsScreen'
import { initialStoreData, useStore } from '@/store'
import { installFakeTransport } from '@/test/fakeTransport'
import { UpdateBanner } from './UpdateBanner'
import { UpdateDialog } from './UpdateDialog'
import type { UpdateState } from './updateController'

beforeEach(() => {
  useStore.setState(initialStoreData())
  installFakeTransport()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const show = (updateState: UpdateState) => useStore.setState({ updateState })
// The dialog's button takes presses once the dialog has been on screen a moment.
const dialogPressable = () =>
  vi.waitFor(() => expect(screen.getByRole('dialog')).toHaveAttribute('data-press-armed'), {
    timeout: 5000,
  })

describe('UpdateBanner', () => {
  it.each<[UpdateState, string | null]>([
    [{ status: 'idle' }, null],
    [{ status: 'checking' }, null],
    [
      { status: 'available', nextVersion: '0.2.0' },
      'Brimcast update available. Version 0.2.0. Update when you are ready. Brimcast will close, install, and reopen.',
    ],
    [{ status: 'downloading' }, 'Updating Brimcast... Downloading the update.'],
    [{ status: 'downloading', progressPct: 0 }, 'Updating Brimcast... Downloading the update.'],
    [{ status: 'downloading', progressPct: 42 }, 'Updating Brimcast... 42% downloaded.'],
    [{ status: 'installing' }, 'Restarting Brimcast... Brimcast will reopen automatically.'],
    [{ status: 'error', error: '' }, 'Update check failed. You can try again from Settings.'],
    [{ status: 'error', error: 'feed HTTP 502: ' }, 'Update check failed. feed HTTP 502: '],
  ])('%j reads %j', (state, text) => {
    show(state)
    render(<UpdateBanner />)
    if (text === null) {
      expect(screen.queryByTestId('update-banner')).toBeNull()
    } else {
      expect(screen.getByTestId('update-banner-text').textContent).toBe(text)
    }
  })

  // A screen reader hears a banner only when it arrives in a live region that was
  // there before it, and hears it again as it changes.
  it('arrives in a status region there from the start', () => {
    render(<UpdateBanner />)
    const region = screen.getByRole('status')
    expect(region).toBeEmptyDOMElement()
    act(() => show({ status: 'available', nextVersion: '0.2.0' }))
    expect(screen.getByRole('status')).toBe(region)
    expect(region).toContainElement(screen.getByTestId('update-banner'))
    act(() => show({ status: 'downloading', progressPct: 42 }))
    expect(region).toHaveTextContent('Updating Brimcast... 42% downloaded.')
  })

  it('offers "Try again" after a failure, which checks again', async () => {
    const fake = installFakeTransport()
    fake.handlers['plugin:updater|check'] = () => null
    show({ status: 'error', error: 'offline' })
    render(<UpdateBanner />)
    // The button says what it tries again.
    expect(screen.getByRole('button', { name: 'Try again' })).toHaveAccessibleDescription(
      'Update check failed. offline',
    )
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }))
    await vi.waitFor(() => expect(useStore.getState().updateState.status).toBe('idle'))
    expect(fake.calls.map((c) => c.cmd)).toEqual(['plugin:updater|check'])
  })

  it('opens the dialog from "Update"', () => {
    show({ status: 'available', nextVersion: '0.2.0', notes: 'Fixes.' })
    render(<UpdateBanner />)
    fireEvent.click(screen.getByRole('button', { name: 'Update' }))
    expect(screen.getByRole('dialog')).toHaveTextContent(
      'Brimcast will close, install version 0.2.0, and reopen automatically.',
    )
    expect(screen.getByTestId('update-notes')).toHaveTextContent('Fixes.')
  })

  // The dialog opens over the banner's button: the second click of a double click
  // meant for "Update" lands on "Update and restart", and must install nothing.
  it('installs nothing on a double click of "Update"', async () => {
    const fake = installFakeTransport()
    show({ status: 'available', nextVersion: '0.2.0' })
    render(<UpdateBanner />)
    fireEvent.click(screen.getByRole('button', { name: 'Update' }))
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }))
    await act(async () => {})
    expect(useStore.getState().updateState.status).toBe('available')
    expect(fake.calls).toEqual([])
  })
})

describe('UpdateDialog', () => {
  it.each<[UpdateState, string, string, number | null]>([
    [
      { status: 'available' },
      'Update Brimcast',
      'Brimcast will close, install, and reopen automatically.',
      null,
    ],
    [
      { status: 'downloading' },
      'Update Brimcast',
      'Downloading the update. Brimcast will restart when installation begins.',
      12,
    ],
    [
      { status: 'downloading', progressPct: 3 },
      'Update Brimcast',
      'Downloading the update. Brimcast will restart when installation begins.',
      3,
    ],
    [
      { status: 'installing' },
      'Update Brimcast',
      'Installing the update. Brimcast will reopen automatically.',
      0,
    ],
    [
      { status: 'error', error: '' },
      'Update failed',
      'Brimcast could not install the update. Try again when your connection is stable.',
      null,
    ],
    [{ status: 'error', error: 'disk full', notes: 'hidden' }, 'Update failed', 'disk full', null],
  ])('%j', (state, title, description, bar) => {
    show(state)
    render(<UpdateDialog open onOpenChange={() => {}} />)
    expect(screen.getByRole('heading')).toHaveTextContent(title)
    expect(screen.getByText(description)).toBeInTheDocument()
    const progress = screen.queryByRole('progressbar', { name: 'Update progress' })
    if (bar === null) {
      expect(progress).toBeNull()
    } else {
      expect(progress).toHaveAttribute('aria-valuenow', String(bar))
      // Drawn at least 8 % wide so a bar at 0 or 3 is still visible.
      expect((progress!.firstChild as HTMLElement).style.width).toBe(`${Math.max(8, bar)}%`)
    }
    expect(screen.queryByTestId('update-notes')).toBeNull()
  })

  it('cannot be closed while busy and shows "Updating..."', () => {
    show({ status: 'downloading', progressPct: 50 })
    const onOpenChange = vi.fn()
    render(<UpdateDialog open onOpenChange={onOpenChange} />)
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' })
    expect(onOpenChange).not.toHaveBeenCalled()
    expect(screen.getByRole('button', { name: 'Updating...' })).toBeDisabled()
  })

  it('runs the install from "Update and restart" and shows a failure as the error state', async () => {
    const fake = installFakeTransport()
    fake.handlers['plugin:updater|check'] = () => ({
      rid: 1,
      currentVersion: '0.1.1',
      version: '0.2.0',
    })
    fake.handlers['plugin:updater|download'] = () =>
      Promise.reject('the update signature does not verify')
    show({ status: 'available', nextVersion: '0.2.0' })
    render(<UpdateDialog open onOpenChange={() => {}} />)
    await dialogPressable()
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }))
    await vi.waitFor(() => expect(useStore.getState().updateState.status).toBe('error'))
    expect(screen.getByRole('heading')).toHaveTextContent('Update failed')
    expect(screen.getByText('the update signature does not verify')).toBeInTheDocument()
    expect(fake.calls.map((c) => c.cmd)).not.toContain('plugin:updater|install')
  })
})

describe('focus when the update dialog closes', () => {
  const openers: Record<string, () => void> = {
    'the Settings row': () => {
      useStore.setState({ settingsTab: 'about' })
      render(<SettingsScreen />)
    },
    'the dashboard banner': () => render(<UpdateBanner />),
  }

  // After a failed install the opener has become (Settings) or given its place to
  // (banner) the control that checks again.
  it.each([
    ['the Settings row', 'closed', 'Update'],
    ['the Settings row', 'closed after a failed install', 'Check'],
    ['the dashboard banner', 'closed', 'Update'],
    ['the dashboard banner', 'closed after a failed install', 'Try again'],
  ])('opened from %s and %s goes back to "%s"', async (opener, _, back) => {
    const fake = installFakeTransport()
    fake.handlers['plugin:app|version'] = () => '0.1.1'
    show({ status: 'available', nextVersion: '0.2.0' })
    openers[opener]!()
    const user = userEvent.setup()
    ;(await screen.findByRole('button', { name: 'Update' })).focus()
    await user.keyboard('{Enter}')
    expect(screen.getByRole('dialog')).toBeInTheDocument()
    if (back !== 'Update') {
      act(() => show({ status: 'downloading' }))
      act(() => show({ status: 'error', error: 'disk full' }))
    }
    await user.keyboard('{Escape}')
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(document.activeElement).toBe(screen.getByRole('button', { name: back }))
  })
})
