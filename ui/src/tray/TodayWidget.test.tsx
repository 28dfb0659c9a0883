import { act, render, screen, waitFor } from '@testing-library/react'
import { emptyDashboardBundle } from '@/dashboard/dataBundle'
import { loadBandTextColors } from '@/design/tokens'
import { initialStoreData, useStore } from '@/store'
import { freshDashboard, installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { showPage } from '@/test/pageVisibility'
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

/** The day's timeline: one minute of the given confidence, or no minute at all. */
function timeline(confidence: number | null) {
  const metric = { value: 1, baseline: 1, deltaPct: 0 }
  if (confidence === null) return { range: 'day', points: [] }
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

interface Setup {
  score: number | null
  confidence: number | null
  learning?: boolean
  paused?: boolean
  onOpen?: () => void
}

async function renderWith(opts: Setup) {
  const dashboard = freshDashboard(
    opts.learning ? {} : { journeyDay: 20, gaugeLocked: false, gaugeState: 'active' },
  )
  fake.handlers.get_cognitive_load_history = (a) => history(String(a.selectedDay), opts.score)
  fake.handlers.get_dashboard_timeline = () => timeline(opts.confidence)
  useStore.getState().hydrateFromDashboard(dashboard as never)
  if (opts.paused) useStore.setState({ trackingPaused: true })
  render(<TodayWidget onOpen={opts.onOpen ?? (() => {})} />)
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve()
  })
}

beforeEach(() => {
  useStore.setState(initialStoreData())
  fake = installFakeTransport('tray-popover')
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  showPage(true)
  vi.restoreAllMocks()
})

describe('TodayWidget', { timeout: 20_000 }, () => {
  it('shows the band of a score of 2.0 in its colour, with the gauge and the trend', async () => {
    await renderWith({ score: 2.0, confidence: 0.9 })
    const chip = screen.getByTestId('today-chip')
    expect(chip).toHaveTextContent('High')
    expect(chip.style.color).toBe(hexToRgb(loadBandTextColors.High))
    const gauge = screen.getByRole('meter', { name: 'Today load gauge' })
    expect(gauge.textContent).toMatch(/^2(\.0)?Low/)
    expect(gauge).toHaveAttribute('aria-valuetext', '2 out of 3, High')
    // The trend is one picture described by its latest score; its drawing takes no focus.
    const trend = screen.getByRole('img', { name: 'Today load score trend' })
    expect(trend).toHaveAccessibleDescription('Today. Latest 2 High.')
    expect(trend.querySelectorAll('[tabindex]:not([tabindex="-1"])')).toHaveLength(0)
    expect(screen.queryByTestId('today-trend-placeholder')).toBeNull()
  })

  it('reads "Low confidence" for uncertain minutes while the gauge keeps 1.4', async () => {
    await renderWith({ score: 1.4, confidence: 0.5 })
    expect(screen.getByTestId('today-chip')).toHaveTextContent('Low confidence')
    expect(screen.getByTestId('today-chip').dataset.band).toBeUndefined()
    expect(screen.getByRole('meter', { name: 'Today load gauge' })).toHaveTextContent('1.4')
  })

  // Before baselines exist every minute scores the placeholder fuel 50 (1.5, "Medium"):
  // outside the active mode the card shows no score, as the dashboard does.
  it.each<[string, string, Setup]>([
    [
      'while the baseline is being learned',
      'Learning',
      { score: 1.5, confidence: 0.9, learning: true },
    ],
    ['while tracking is paused', 'Paused', { score: 1.5, confidence: 0.9, paused: true }],
    ['while the day has no active minute', 'Waiting', { score: 1.5, confidence: null }],
  ])(
    'shows no score %s: chip "%s", an empty gauge and the dashed placeholder',
    async (_, chip, setup) => {
      await renderWith(setup)
      expect(screen.getByTestId('today-chip')).toHaveTextContent(new RegExp(`^${chip}$`))
      const gauge = screen.getByRole('img', { name: 'Today load gauge' })
      expect(gauge.textContent).toMatch(/^--Low/)
      expect(gauge.querySelectorAll('circle')).toHaveLength(0)
      expect(screen.getByTestId('today-trend-placeholder')).toBeInTheDocument()
      expect(screen.queryByRole('img', { name: 'Today load score trend' })).toBeNull()
    },
  )

  it('is one button named "Open Brimcast dashboard to Today" under the heading "Today"', async () => {
    const onOpen = vi.fn()
    await renderWith({ score: null, confidence: null, onOpen })
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(/^Today$/)
    screen.getByRole('button', { name: 'Open Brimcast dashboard to Today' }).click()
    expect(onOpen).toHaveBeenCalledTimes(1)
  })

  it('lets its trend chart go while the popover is hidden, and still reloads', async () => {
    await renderWith({ score: 2.0, confidence: 0.9 })
    const charts = () => document.querySelectorAll('.recharts-surface').length
    expect(charts()).toBe(1)
    showPage(false)
    expect(charts()).toBe(0)
    expect(screen.getByRole('img', { name: 'Today load score trend' })).toBeInTheDocument()
    const loads = () => fake.calls.filter((c) => c.cmd === 'get_cognitive_load_history').length
    const before = loads()
    fake.handlers.get_cognitive_load_history = (a) => history(String(a.selectedDay), 1.4)
    await act(async () => {
      useStore
        .getState()
        .hydrateFromDashboard(
          freshDashboard({ journeyDay: 20, gaugeLocked: false, gaugeState: 'active' }) as never,
        )
      for (let i = 0; i < 10; i++) await Promise.resolve()
    })
    expect(loads()).toBe(before + 1)
    expect(screen.getByTestId('today-chip')).toHaveTextContent('Medium')
    showPage(true)
    await waitFor(() => expect(charts()).toBe(1))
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
