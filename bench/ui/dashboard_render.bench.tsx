// Time from the arrival of a data bundle to the committed render of the dashboard
// body: a month of history with 240 timeline points (history card, three driver
// rows with a weekly line) beside the empty bundle in the same run. The summary
// prints how many times faster the empty render is; the target is under 5×.
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { bench, describe } from 'vitest'
import { DashboardBody } from '@/dashboard/DashboardBody'
import { emptyDashboardBundle } from '@/dashboard/dataBundle'
import { buildReadiness } from '@/dashboard/readiness'
import type { TimelinePointDto } from '@/dashboard/records'
import { scenarioGenerator } from '@/dashboard/scenarioGenerator'

// jsdom lays nothing out: every element measures as a chart panel would, so the
// charts draw at a real size instead of warning about an empty box.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver
HTMLElement.prototype.getBoundingClientRect = () =>
  ({ x: 0, y: 0, left: 0, top: 0, width: 640, height: 260, right: 640, bottom: 260 }) as DOMRect
for (const [prop, value] of [
  ['clientWidth', 640],
  ['clientHeight', 260],
  ['offsetWidth', 640],
  ['offsetHeight', 260],
] as const) {
  Object.defineProperty(HTMLElement.prototype, prop, { configurable: true, get: () => value })
}

const scenario = scenarioGenerator('day30-full-data')!
const month = scenario.histories.month
const first = month.points[0]!.timestampUtc
const scoredDays = month.points.filter((p) => !p.isFuture).length
const metric = (i: number, base: number) => {
  const deltaPct = Math.round(Math.sin(i * 0.7) * 180) / 10
  return { value: base * (1 + deltaPct / 100), baseline: base, deltaPct }
}
const timeline: TimelinePointDto[] = Array.from({ length: 240 }, (_, i) => ({
  minuteStartUtc: first + Math.floor((i * scoredDays * 86_400) / 240),
  localLabel: '',
  correctionRate: metric(i, 4.2),
  typingRhythm: metric(i + 3, 0.48),
  typingSpeed: metric(i + 7, 250),
  gaugeFuel: 4,
  confidence: 1,
}))
const ready = buildReadiness({
  locked: false,
  paused: false,
  dayNum: 31,
  timelinePointCount: timeline.length,
  lowConfidence: false,
})
const empty = emptyDashboardBundle('month', month.selectedDay)
const emptyReadiness = buildReadiness({
  locked: false,
  paused: false,
  dayNum: 31,
  timelinePointCount: 0,
  lowConfidence: false,
})

function renderOnce(element: React.ReactElement) {
  const host = document.createElement('div')
  document.body.append(host)
  const root = createRoot(host)
  flushSync(() => root.render(element))
  root.unmount()
  host.remove()
}

const noop = () => {}

describe('dashboard render after a bundle arrives', () => {
  bench('month of history, 240 timeline points', () => {
    renderOnce(
      <DashboardBody
        range="month"
        onRangeChange={noop}
        onShiftSelectedDay={noop}
        history={month}
        timeline={{ range: 'month', points: timeline }}
        readiness={ready}
        onReadinessAction={noop}
      />,
    )
  })

  bench('empty bundle', () => {
    renderOnce(
      <DashboardBody
        range="month"
        onRangeChange={noop}
        onShiftSelectedDay={noop}
        history={empty.history}
        timeline={empty.timeline}
        readiness={emptyReadiness}
        onReadinessAction={noop}
      />,
    )
  })
})
