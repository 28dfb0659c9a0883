import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useStore } from '@/store'
import { freshDashboard, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { showPage } from '@/test/pageVisibility'
import { DashboardScreen } from './DashboardScreen'
import { localDayKey, shiftSelectedDay } from './days'
import { scenarioGenerator } from './scenarioGenerator'
import { setScenarioId } from './scenarioStore'

let fake: FakeTransport
const history = scenarioGenerator('day14-balanced')!.histories
const requests = () =>
  fake.calls.filter((c) => c.cmd === 'get_cognitive_load_history').map((c) => c.args)

/** A dashboard record of an install past its baseline, its gauge on. */
const activeDashboard = () =>
  freshDashboard({ journeyDay: 20, gaugeLocked: false, gaugeState: 'active' }) as never

afterEach(() => showPage(true))

beforeEach(() => {
  setScenarioId(null)
  fake = installFakeTransport()
  fake.handlers.get_cognitive_load_history = (a) => ({
    ...history[a.range as 'day' | 'week' | 'month'],
    canGoForward: a.selectedDay !== localDayKey(),
  })
  fake.handlers.get_dashboard_timeline = (a) => ({ range: a.range, points: [] })
  act(() => useStore.getState().hydrateFromDashboard(activeDashboard()))
})

describe('DashboardScreen', () => {
  it('loads the range and day the user steps to, and keeps a past day across ranges', async () => {
    const user = userEvent.setup()
    render(<DashboardScreen />)
    const today = localDayKey()
    await waitFor(() => expect(requests()).toContainEqual({ range: 'day', selectedDay: today }))
    await user.click(await screen.findByRole('button', { name: 'Week' }))
    await user.click(screen.getByRole('button', { name: 'Previous period' }))
    const weekBack = shiftSelectedDay(today, 'week', -1, today)
    await waitFor(() => expect(requests().at(-1)).toEqual({ range: 'week', selectedDay: weekBack }))
    await user.click(screen.getByRole('button', { name: 'Day' }))
    await waitFor(() => expect(requests().at(-1)).toEqual({ range: 'day', selectedDay: weekBack }))
    // A ready baseline with an empty range explains what is missing.
    expect(
      await screen.findByText('The baseline is ready; this range just needs activity.'),
    ).toBeVisible()
    await user.click(screen.getByRole('button', { name: 'View stored timing' }))
    expect(useStore.getState().activeWindow).toBe('raw-log')
  })

  it('reloads for every new dashboard record', async () => {
    render(<DashboardScreen />)
    await waitFor(() => expect(requests()).toHaveLength(1))
    act(() => useStore.getState().hydrateFromDashboard(freshDashboard({ journeyDay: 20 }) as never))
    await waitFor(() => expect(requests()).toHaveLength(2))
  })

  it('lets its charts go while the page is hidden, and keeps its range and its reloads', async () => {
    const scenario = scenarioGenerator('day14-balanced')!
    fake.handlers.get_dashboard_timeline = (a) => scenario.timelines[a.range as 'day' | 'week']
    const user = userEvent.setup()
    render(<DashboardScreen />)
    await user.click(await screen.findByRole('button', { name: 'Week' }))
    const charts = () => document.querySelectorAll('.recharts-surface').length
    // The history chart and one chart per driver.
    await waitFor(() => expect(charts()).toBe(4))

    showPage(false)
    expect(charts()).toBe(0)
    const loads = requests().length
    act(() => useStore.getState().hydrateFromDashboard(activeDashboard()))
    await waitFor(() => expect(requests()).toHaveLength(loads + 1))
    expect(requests().at(-1)).toEqual({ range: 'week', selectedDay: localDayKey() })

    showPage(true)
    await waitFor(() => expect(charts()).toBe(4))
    expect(screen.getByRole('button', { name: 'Week' })).toHaveAttribute('aria-pressed', 'true')
  })

  it('follows the hovered point in the gauge and leaves the charts as drawn', async () => {
    const scenario = scenarioGenerator('day14-balanced')!
    fake.handlers.get_dashboard_timeline = (a) => scenario.timelines[a.range as 'day' | 'week']
    render(<DashboardScreen />)
    await waitFor(() => expect(document.querySelectorAll('[data-chart-hover]').length).toBe(4))
    const layer = document.querySelector('[data-history-chart] [data-chart-hover]')!
    const selection = document.querySelector('[data-history-selection]')!
    let changes = 0
    const watch = new MutationObserver((m) => (changes += m.length))
    for (const surface of document.querySelectorAll('.recharts-wrapper'))
      watch.observe(surface, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      })
    // Along the day, to stop at noon, a scored quarter hour.
    for (let x = 40; x < 620; x += 12) fireEvent.mouseMove(layer, { clientX: x, clientY: 120 })
    fireEvent.mouseMove(layer, { clientX: 330, clientY: 120 })
    await waitFor(() => expect(selection.textContent).toMatch(/^Selected \d/))
    expect(layer.querySelector('[data-history-tooltip]')).not.toBeNull()
    for (const over of document.querySelectorAll('[data-card="drivers"] [data-chart-hover]'))
      fireEvent.mouseMove(over, { clientX: 300, clientY: 60 })
    expect(document.querySelectorAll('[data-driver-tooltip]')).toHaveLength(3)
    watch.disconnect()
    expect(changes).toBe(0)
  })

  it('gives back the live range and day when a scenario is left, the tabs as live data allows', async () => {
    const user = userEvent.setup()
    const learning = () =>
      freshDashboard({ journeyDay: 3, gaugeLocked: true, gaugeState: 'locked' }) as never
    act(() => useStore.getState().hydrateFromDashboard(learning()))
    render(<DashboardScreen />)
    const tab = (name: string) => screen.getByRole('button', { name })
    await waitFor(() => expect(tab('Day')).toBeDisabled())

    // An unlocked scenario lets the user pick Month and step back a month.
    act(() => setScenarioId('day30-full-data'))
    await waitFor(() => expect(tab('Month')).toBeEnabled())
    await user.click(tab('Month'))
    await user.click(screen.getByRole('button', { name: 'Previous period' }))
    // Another scenario keeps what is shown.
    act(() => setScenarioId('day14-balanced'))
    expect(tab('Month')).toHaveAttribute('aria-pressed', 'true')

    const before = requests().length
    act(() => setScenarioId(null))
    await waitFor(() => expect(tab('Day')).toHaveAttribute('aria-pressed', 'true'))
    expect(tab('Day')).toBeDisabled()
    await waitFor(() => expect(requests().length).toBeGreaterThan(before))
    // Live data is only ever asked for the day the user had: today.
    expect(requests().slice(before)).toEqual(
      requests()
        .slice(before)
        .map(() => ({ range: 'day', selectedDay: localDayKey() })),
    )

    // Unlocked, the live week a week back comes back after a scenario's month.
    act(() => useStore.getState().hydrateFromDashboard(activeDashboard()))
    await waitFor(() => expect(tab('Week')).toBeEnabled())
    await user.click(tab('Week'))
    await user.click(screen.getByRole('button', { name: 'Previous period' }))
    const weekBack = shiftSelectedDay(localDayKey(), 'week', -1)
    await waitFor(() => expect(requests().at(-1)).toEqual({ range: 'week', selectedDay: weekBack }))
    act(() => setScenarioId('day30-full-data'))
    await user.click(tab('Month'))
    act(() => setScenarioId(null))
    await waitFor(() => expect(tab('Week')).toHaveAttribute('aria-pressed', 'true'))
    await waitFor(() => expect(requests().at(-1)).toEqual({ range: 'week', selectedDay: weekBack }))
  })
})

describe('DashboardScreen charts for assistive technology', () => {
  // Each chart is one named picture described by its range and latest value; the
  // drawing inside takes no Tab stop and is no application of its own.
  it('are described pictures that take no focus', async () => {
    const scenario = scenarioGenerator('day14-balanced')!
    fake.handlers.get_dashboard_timeline = (a) => scenario.timelines[a.range as 'day' | 'week']
    render(<DashboardScreen />)
    await waitFor(() => expect(document.querySelectorAll('.recharts-surface')).toHaveLength(4))

    const history = screen.getByRole('img', { name: /^Cognitive load history for / })
    expect(history).toHaveAccessibleDescription(
      /^Day view, .+\. Latest \d(\.\d)? (Low|Medium|High) \(.+\)\.$/,
    )
    const drivers = screen
      .getAllByRole('img')
      .filter((el) => el.querySelector('.recharts-surface') && el !== history)
    expect(drivers).toHaveLength(3)
    for (const chart of drivers)
      expect(chart).toHaveAccessibleDescription(/^Day view\. Latest .+, .+\.$/)

    for (const chart of [history, ...drivers]) {
      expect(chart.querySelectorAll('[tabindex]:not([tabindex="-1"])')).toHaveLength(0)
      expect(chart.querySelector('[role="application"]')).toBeNull()
    }
  })
})
