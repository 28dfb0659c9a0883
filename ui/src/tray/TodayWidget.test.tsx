import { act, render, screen } from '@testing-library/react'
import { emptyDashboardBundle } from '@/dashboard/dataBundle'
import { loadBandTextColors } from '@/design/tokens'
import { initialStoreData, useStore } from '@/store'
import { freshDashboard, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { TodayWidget } from './TodayWidget'

let fake: FakeTransport

/** A day of history with a few scored quarter hours around the given score. */
function history(day: string, score: number | null) {
  const base = emptyDashboardBundle('day', day).history
  const points = Array.from({ length: 96 }, (_, index) => ({
    key: `${day}-${index}`,
    index,
    timestampUtc: 1_781_000_000 + index * 900,
    localLabel: '',
    dateLabel: '',
    loadScore: score !== null && index >= 36 && index < 40 ? score : null,
    band: null,
    evidenceLabel: '',
    tooltipTitle: '',
    tooltipContext: '',
    isFuture: false,
  }))
  return { ...base, summary: { ...base.summary, loadScore: score }, points }
}

function timeline(confidence: number) {
  const metric = { value: 1, baseline: 1, deltaPct: 0 }
  return {
    range: 'day',
    points: [
      {
        minuteStartUtc: 1_781_032_400,
        localLabel: '9:00 AM',
        correctionRate: metric,
        typingRhythm: metric,
        typingSpeed: metric,
        gaugeFuel: 3,
        confidence,
      },
    ],
  }
}

async function renderWith(opts: { score: number | null; confidence: number; learning?: boolean }) {
  const dashboard = freshDashboard(
    opts.learning ? {} : { journeyDay: 20, gaugeLocked: false, gaugeState: 'active' },
  )
  fake.handlers.get_cognitive_load_history = (a) => history(String(a.selectedDay), opts.score)
  fake.handlers.get_dashboard_timeline = () => timeline(opts.confidence)
  useStore.getState().hydrateFromDashboard(dashboard as never)
  render(<TodayWidget onOpen={() => {}} />)
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve()
  })
}

beforeEach(() => {
  useStore.setState(initialStoreData())
  fake = installFakeTransport('tray-popover')
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('TodayWidget', { timeout: 20_000 }, () => {
  it('shows the band of a score of 2.0 in its colour, with the gauge and the trend', async () => {
    await renderWith({ score: 2.0, confidence: 0.9 })
    const chip = screen.getByTestId('today-chip')
    expect(chip).toHaveTextContent('High')
    expect(chip.style.color).toBe(hexToRgb(loadBandTextColors.High))
    expect(screen.getByRole('img', { name: 'Today load gauge' }).textContent).toMatch(/^2(\.0)?Low/)
    expect(screen.getByRole('img', { name: 'Today load score trend' })).toBeInTheDocument()
    expect(screen.queryByTestId('today-trend-placeholder')).toBeNull()
  })

  it('reads "Low confidence" for uncertain minutes while the gauge keeps 1.4', async () => {
    await renderWith({ score: 1.4, confidence: 0.5 })
    expect(screen.getByTestId('today-chip')).toHaveTextContent('Low confidence')
    expect(screen.getByTestId('today-chip').dataset.band).toBeUndefined()
    expect(screen.getByRole('img', { name: 'Today load gauge' })).toHaveTextContent('1.4')
  })

  it('shows the dashed placeholder while the baseline is being learned', async () => {
    await renderWith({ score: 1.4, confidence: 0.9, learning: true })
    expect(screen.getByTestId('today-trend-placeholder')).toBeInTheDocument()
    expect(screen.queryByRole('img', { name: 'Today load score trend' })).toBeNull()
  })

  it('reloads its day when the access flag changes, as the dashboard does', async () => {
    await renderWith({ score: 1.4, confidence: 0.9 })
    const loads = () => fake.calls.filter((c) => c.cmd === 'get_cognitive_load_history').length
    const before = loads()
    await act(async () => {
      useStore.setState({ bannerAccessibility: true })
      for (let i = 0; i < 10; i++) await Promise.resolve()
    })
    expect(loads()).toBe(before + 1)
    expect(screen.getByTestId('today-chip')).toHaveTextContent('Access needed')
  })
})

function hexToRgb(hex: string): string {
  const n = parseInt(hex.slice(1), 16)
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`
}
