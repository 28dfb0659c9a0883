import { act, fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { emptyDashboardBundle } from '@/dashboard/dataBundle'
import { installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { createPointerReports } from './pointerReports'
import { TrayPopoverView } from './TrayPopoverView'

let fake: FakeTransport
let errors: unknown[][]

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve()
  })
}

async function mountView() {
  const view = render(<TrayPopoverView />)
  await flush()
  return view
}

const TODAY_CARD = 'Open Brimcast dashboard to Today'
const hoverBox = () => screen.getByRole('checkbox', { name: 'Show on hover' })
const cmds = () => fake.calls.map((c) => c.cmd)

// Clicks through whole stages: a busy machine may need more than the default 5 s.
beforeEach(() => {
  fake = installFakeTransport('tray-popover')
  for (const cmd of [
    'hide_tray_popover',
    'show_main_window',
    'tray_popover_mouse_entered',
    'tray_popover_mouse_left',
    'quit_brimcast',
  ]) {
    fake.handlers[cmd] ??= () => null
  }
  fake.handlers.get_dashboard_timeline = () => ({ range: 'day', points: [] })
  fake.handlers.get_cognitive_load_history = (a) =>
    emptyDashboardBundle('day', String(a.selectedDay)).history
  errors = []
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void errors.push(a))
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('pointer reports', { timeout: 20_000 }, () => {
  it('report at most once per 120 ms of continuous movement', () => {
    let t = 5_000_000
    const entered = vi.fn()
    const reports = createPointerReports(
      () => t,
      entered,
      () => {},
    )
    const at: number[] = []
    entered.mockImplementation(() => at.push(t - 5_000_000))
    for (let ms = 0; ms < 1000; ms += 7) {
      t = 5_000_000 + ms
      reports.over()
    }
    expect(at.length).toBeLessThanOrEqual(9)
    expect(at[0]).toBe(0)
    for (let i = 1; i < at.length; i++) expect(at[i]! - at[i - 1]!).toBeGreaterThanOrEqual(120)
  })

  it('report a re-entry at once after a leave', () => {
    let t = 1_000_000
    const entered = vi.fn()
    const left = vi.fn()
    const reports = createPointerReports(() => t, entered, left)
    reports.over()
    t += 30
    reports.left()
    t += 30
    reports.over()
    expect(entered).toHaveBeenCalledTimes(2)
    expect(left).toHaveBeenCalledTimes(1)
  })

  it('pointer enter, pointer move and mouse enter share one throttle on the page', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_781_000_000_000)
    await mountView()
    const page = document.querySelector('[data-screen="tray-popover"]')!
    fireEvent.pointerEnter(page)
    fireEvent.pointerMove(page)
    fireEvent.mouseEnter(page)
    fireEvent.mouseLeave(page)
    fireEvent.mouseEnter(page)
    await flush()
    expect(cmds().filter((c) => c.startsWith('tray_popover_mouse'))).toEqual([
      'tray_popover_mouse_entered',
      'tray_popover_mouse_left',
      'tray_popover_mouse_entered',
    ])
  })
})

describe('show on hover', { timeout: 20_000 }, () => {
  it.each([
    ['absent', {}, true],
    ['"no"', { 'tray.show_on_hover': 'no' }, true],
    ['"true"', { 'tray.show_on_hover': 'true' }, true],
    ['"false"', { 'tray.show_on_hover': 'false' }, false],
  ])('with the setting %s (%j) the switch is on: %s', async (_, settings, on) => {
    fake.handlers.get_settings = () => settings
    await mountView()
    expect(hoverBox()).toHaveProperty('checked', on)
  })

  it('stays on when the settings cannot be read', async () => {
    fake.handlers.get_settings = () => {
      throw 'database is locked'
    }
    await mountView()
    expect(hoverBox()).toHaveProperty('checked', true)
    expect(errors).toContainEqual(['load tray settings', 'database is locked'])
  })

  it('saves a change, and a failed save puts the switch back', async () => {
    await mountView()
    await userEvent.click(hoverBox())
    expect(hoverBox()).toHaveProperty('checked', false)
    expect(fake.calls.at(-1)).toMatchObject({
      cmd: 'set_setting',
      args: { key: 'tray.show_on_hover', value: 'false' },
    })
    fake.handlers.set_setting = () => {
      throw 'disk full'
    }
    await userEvent.click(hoverBox())
    await flush()
    expect(hoverBox()).toHaveProperty('checked', false)
    expect(errors).toContainEqual(['save tray hover setting', 'disk full'])
  })
})

describe('menu', { timeout: 20_000 }, () => {
  it.each([
    ['Open dashboard', 'dashboard', null],
    ['Settings', 'settings', null],
    [TODAY_CARD, 'dashboard', 'hide refused'],
  ])(
    '"%s" hides the popover first, then opens %s (hide error: %s)',
    async (name, route, hideError) => {
      let settle: () => void = () => {}
      fake.handlers.hide_tray_popover = () =>
        new Promise((resolve, reject) => {
          settle = () => (hideError ? reject(hideError) : resolve(null))
        })
      await mountView()
      await userEvent.click(screen.getByRole('button', { name }))
      expect(cmds()).toContain('hide_tray_popover')
      expect(cmds()).not.toContain('show_main_window')
      settle()
      await flush()
      const tail = fake.calls.slice(-2)
      expect(tail).toEqual([
        { cmd: 'hide_tray_popover', args: {} },
        { cmd: 'show_main_window', args: { route } },
      ])
    },
  )

  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('%s on the focused Today card opens the dashboard once', async (_, key) => {
    await mountView()
    const card = screen.getByRole('button', { name: TODAY_CARD })
    expect(card.tagName).toBe('BUTTON')
    card.focus()
    await userEvent.keyboard(key)
    await flush()
    expect(fake.calls.filter((c) => c.cmd === 'show_main_window')).toEqual([
      { cmd: 'show_main_window', args: { route: 'dashboard' } },
    ])
  })

  it('is one main landmark whose only top heading is the card\'s "Today"', async () => {
    await mountView()
    const main = screen.getByRole('main')
    expect(main).toHaveAttribute('data-screen', 'tray-popover')
    const headings = screen.getAllByRole('heading', { level: 1 })
    expect(headings.map((h) => h.textContent)).toEqual(['Today'])
    // The button over the card holds text only; heading and images stay outside it.
    const card = screen.getByRole('button', { name: TODAY_CARD })
    expect(card.parentElement).toContainElement(headings[0]!)
    expect(card).not.toContainElement(headings[0]!)
    expect(card.querySelector('div, [role="img"]')).toBeNull()
  })

  it('"Quit Brimcast" asks the native side to quit', async () => {
    await mountView()
    await userEvent.click(screen.getByRole('button', { name: 'Quit Brimcast' }))
    expect(cmds()).toContain('quit_brimcast')
  })
})
