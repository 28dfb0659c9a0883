import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { initialStoreData, useStore } from '@/store'
import { AppLayout } from './AppLayout'
import { buildExternalLinks, externalLinks, openExternalLink } from './externalLinks'

type Listener = (e: { matches: boolean }) => void
let mqlListeners: Listener[] = []

beforeEach(() => {
  useStore.setState(initialStoreData())
  mqlListeners = []
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    addEventListener: (_: string, l: Listener) => mqlListeners.push(l),
    removeEventListener: (_: string, l: Listener) =>
      (mqlListeners = mqlListeners.filter((x) => x !== l)),
  })) as unknown as typeof window.matchMedia
})

function renderMain() {
  return render(
    <AppLayout variant="main">
      <div>screen</div>
    </AppLayout>,
  )
}

describe('capture-status pill', () => {
  it.each([
    [{ accessibilityPermission: 'never' }, 'Access needed'],
    [{ accessibilityPermission: 'granted', trackingPaused: true }, 'Capture paused'],
    [
      { accessibilityPermission: 'denied', trackingPaused: true, bannerAccessibility: true },
      'Access needed',
    ],
    [{ accessibilityPermission: 'granted' }, 'Capture active'],
    [{ accessibilityPermission: 'granted', bannerAccessibility: true }, 'Access needed'],
    [{ accessibilityPermission: 'granted', savingPaused: true }, 'Saving paused'],
    [
      { accessibilityPermission: 'granted', trackingPaused: true, savingPaused: true },
      'Capture paused',
    ],
    [{ accessibilityPermission: 'never', savingPaused: true }, 'Access needed'],
  ] as const)('%j reads %s', (state, label) => {
    useStore.setState({ ...state })
    renderMain()
    expect(screen.getByTestId('capture-status-pill')).toHaveTextContent(label)
  })
})

describe('sidebar', () => {
  it('highlights the entry of the active window, Dashboard otherwise', () => {
    useStore.setState({ activeWindow: 'raw-log' })
    renderMain()
    const nav = screen.getByRole('navigation', { name: 'Primary navigation' })
    expect(within(nav).getByRole('button', { name: 'Data Inspector' })).toHaveAttribute(
      'aria-current',
      'page',
    )
    act(() => useStore.setState({ activeWindow: 'onboarding' }))
    expect(within(nav).getByRole('button', { name: 'Dashboard' })).toHaveAttribute(
      'aria-current',
      'page',
    )
  })

  it('navigates, and Support opens settings on the About tab', () => {
    useStore.setState({ activeWindow: 'dashboard', settingsTab: 'account' })
    renderMain()
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }))
    expect(useStore.getState().activeWindow).toBe('settings')
    act(() => useStore.setState({ activeWindow: 'dashboard' }))
    fireEvent.click(screen.getByRole('button', { name: 'Support' }))
    expect(useStore.getState()).toMatchObject({ activeWindow: 'settings', settingsTab: 'about' })
  })

  it('starts collapsed, expands on toggle and collapses again when the width crosses 1024px', () => {
    renderMain()
    const toggle = screen.getByRole('button', { name: 'Expand navigation' })
    expect(toggle).toHaveAttribute('aria-expanded', 'false')
    expect(toggle).toHaveAttribute('aria-controls', 'app-sidebar')
    expect(screen.getByRole('img', { name: 'Brimcast' })).toHaveTextContent('BC')
    fireEvent.click(toggle)
    expect(screen.getByRole('button', { name: 'Collapse navigation' })).toHaveAttribute(
      'aria-expanded',
      'true',
    )
    expect(screen.getByRole('img', { name: 'Brimcast' })).toHaveTextContent('Brimcast')
    act(() => mqlListeners.forEach((l) => l({ matches: false })))
    expect(screen.getByRole('button', { name: 'Expand navigation' })).toBeInTheDocument()
  })

  it('carries the privacy note', () => {
    renderMain()
    expect(
      screen.getByRole('note', {
        name: 'Your data is private. Timing patterns only. We never store what you type.',
      }),
    ).toBeInTheDocument()
  })
})

describe('onboarding frame', () => {
  it('shows the brand and the step dots', () => {
    render(
      <AppLayout variant="onboarding" progressStep={2}>
        <div />
      </AppLayout>,
    )
    expect(screen.getByRole('group', { name: 'Step 2 of 4' })).toBeInTheDocument()
    expect(screen.getByRole('img', { name: 'Brimcast' })).toHaveTextContent('Brimcast')
    expect(screen.queryByRole('navigation')).toBeNull()
  })
})

describe('landmarks and the top heading', () => {
  it.each([
    ['dashboard', 'Dashboard'],
    ['onboarding', 'Dashboard'],
    ['raw-log', 'Data Inspector'],
    ['settings', 'Settings'],
  ] as const)('the main frame on %s holds the screen in main under one h1 %s', (active, name) => {
    useStore.setState({ activeWindow: active })
    renderMain()
    const main = screen.getByRole('main')
    expect(within(main).getByText('screen')).toBeInTheDocument()
    const headings = screen.getAllByRole('heading', { level: 1 })
    expect(headings.map((h) => h.textContent)).toEqual([name])
    expect(main).toContainElement(headings[0]!)
    expect(headings[0]).toHaveClass('sr-only')
  })

  it('the onboarding frame holds the stage in main and adds no heading of its own', () => {
    render(
      <AppLayout variant="onboarding" progressStep={1}>
        <div>stage</div>
      </AppLayout>,
    )
    expect(within(screen.getByRole('main')).getByText('stage')).toBeInTheDocument()
    expect(screen.queryByRole('heading')).toBeNull()
  })
})

describe('research preview and external links', () => {
  let fake: FakeTransport
  beforeEach(() => {
    fake = installFakeTransport()
  })

  it('describes the badge by the popover and opens the methodology link', async () => {
    fake.handlers.open_external_url = () => null
    renderMain()
    const badge = screen.getByRole('button', { name: 'Research Preview' })
    expect(badge).toHaveAttribute('aria-describedby', 'research-preview-popover')
    const tip = document.getElementById('research-preview-popover')!
    expect(tip).toHaveAttribute('role', 'tooltip')
    fireEvent.click(within(tip).getByRole('button', { name: 'Read the methodology →' }))
    await act(async () => {})
    expect(fake.calls.at(-1)).toEqual({
      cmd: 'open_external_url',
      args: { url: externalLinks.methodology },
    })
  })

  it('builds the three links from the site and the contact address', () => {
    expect(buildExternalLinks('https://example.test', 'hi@example.test')).toEqual({
      methodology: 'https://example.test/methodology/',
      whatWeCollect: 'https://example.test/the-deal/',
      contact: 'mailto:hi@example.test?subject=Brimcast%20feedback%20or%20withdrawal',
    })
  })

  it('only logs a refused link', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handlers.open_external_url = () => {
      throw 'url not allowed'
    }
    await expect(openExternalLink('contact')).resolves.toBeUndefined()
    expect(err).toHaveBeenCalledWith('openExternalLink', 'url not allowed')
    err.mockRestore()
  })
})
