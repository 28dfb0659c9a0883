import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useStore } from '@/store'
import { freshDashboard, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { DashboardScreen } from './DashboardScreen'
import { localDayKey, shiftSelectedDay } from './days'
import { scenarioGenerator } from './scenarioGenerator'
import { setScenarioId } from './scenarioStore'

let fake: FakeTransport
const history = scenarioGenerator('day14-balanced')!.histories
const requests = () =>
  fake.calls.filter((c) => c.cmd === 'get_cognitive_load_history').map((c) => c.args)

beforeEach(() => {
  setScenarioId(null)
  fake = installFakeTransport()
  fake.handlers.get_cognitive_load_history = (a) => ({
    ...history[a.range as 'day' | 'week' | 'month'],
    canGoForward: a.selectedDay !== localDayKey(),
  })
  fake.handlers.get_dashboard_timeline = (a) => ({ range: a.range, points: [] })
  act(() =>
    useStore
      .getState()
      .hydrateFromDashboard(
        freshDashboard({ journeyDay: 20, gaugeLocked: false, gaugeState: 'active' }) as never,
      ),
  )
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
})
