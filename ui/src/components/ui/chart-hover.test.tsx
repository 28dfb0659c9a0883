import { act, fireEvent, render } from '@testing-library/react'
import { useState } from 'react'
import { Bar, ComposedChart, Line, LineChart, Tooltip, XAxis, YAxis } from 'recharts'
import { describe, expect, it, vi } from 'vitest'
import { ChartFrameProbe, ChartHover, nearestIndex, type ChartFrame } from './chart-hover'
import { ChartWhileShown } from './while-shown'

interface Point {
  key: string
  v: number | null
}
const points: Point[] = [0.5, 1, null, 2.5, 3, 1.5].map((v, i) => ({ key: `k${i}`, v }))
const dot = { r: 4, stroke: '#171a4a', strokeWidth: 2, fill: '#ffffff' }
const Tip = ({ p }: { p: Point }) => <span data-tip="">{`${p.key} ${p.v}`}</span>

// One chart drawn twice over: its own tooltip, and the hover layer laid over it.
function Harness({ bars, onHover }: { bars?: boolean; onHover?(i: number | null): void }) {
  const [frame, setFrame] = useState<ChartFrame | null>(null)
  const Chart = bars ? ComposedChart : LineChart
  return (
    <div style={{ width: 600, height: 240 }}>
      <ChartWhileShown
        min={{ width: 200, height: 100 }}
        initial={{ width: 600, height: 240 }}
        over={
          <ChartHover
            frame={frame}
            points={points}
            cursorStroke="#ccc"
            dot={{ value: (p) => p.v, props: dot }}
            tooltip={(p) => (p.v === null ? null : <Tip p={p} />)}
            onHover={onHover}
          />
        }
      >
        <Chart data={points} margin={{ top: 12, right: 12, bottom: 4, left: -24 }}>
          <ChartFrameProbe points={points} onFrame={setFrame} />
          <XAxis dataKey="key" />
          <YAxis domain={[0, 3]} />
          <Tooltip
            cursor={{ stroke: '#ccc' }}
            isAnimationActive={false}
            content={({ active, payload }) =>
              active && payload?.[0] ? <Tip p={payload[0].payload as Point} /> : null
            }
          />
          {bars && <Bar dataKey="v" isAnimationActive={false} />}
          <Line dataKey="v" activeDot={dot} isAnimationActive={false} />
        </Chart>
      </ChartWhileShown>
    </div>
  )
}

// The chart's own tooltip follows the pointer a frame later.
const frameOver = () => new Promise((r) => setTimeout(r, 50))

/** The numbers of a path, to a thousandth of a pixel (as the engine gets them). */
const places = (d: string | null | undefined) =>
  d ? (d.match(/-?[\d.]+/g) ?? []).map((n) => Math.round(Number(n) * 1000) / 1000) : null

/** What the chart's own tooltip draws with the pointer at (x, y), and what the layer draws. */
async function bothAt(x: number, y: number) {
  const wrapper = document.querySelector('.recharts-wrapper')!
  const layer = document.querySelector('[data-chart-hover]')!
  await act(async () => {
    fireEvent.mouseMove(wrapper, { clientX: x, clientY: y })
    await frameOver()
  })
  const chart = {
    cursor: places(wrapper.querySelector('.recharts-tooltip-cursor')?.getAttribute('d')),
    dot: wrapper.querySelector('.recharts-active-dot circle')?.getAttribute('cy') ?? null,
    tip: wrapper.querySelector('.recharts-tooltip-wrapper [data-tip]')?.textContent ?? null,
  }
  await act(async () => {
    fireEvent.mouseLeave(wrapper)
    await frameOver()
  })
  act(() => void fireEvent.mouseMove(layer, { clientX: x, clientY: y }))
  const own = {
    cursor: places(layer.querySelector('path')?.getAttribute('d')),
    dot: layer.querySelector('circle')?.getAttribute('cy') ?? null,
    tip: layer.querySelector('[data-tip]')?.textContent ?? null,
  }
  return { chart, own, layer }
}

describe('ChartHover', () => {
  it('finds the nearest of ascending places', () => {
    const xs = [10, 20, 30, 40]
    const cases: [number, number][] = [
      [-5, 0],
      [14, 0],
      [15, 0],
      [16, 1],
      [29, 2],
      [40, 3],
      [99, 3],
    ]
    for (const [at, want] of cases) expect(nearestIndex(xs, at)).toBe(want)
    expect(nearestIndex([], 5)).toBe(-1)
    expect(nearestIndex([7], 500)).toBe(0)
  })

  it.each([
    ['a line chart', false],
    ['a bar chart', true],
  ])('draws the cursor, the active dot and the tooltip where %s draws its own', async (_, bars) => {
    render(<Harness bars={bars} />)
    await act(async () => {})
    // Across the plotting area (between points, on a point without a value), and
    // left of it and beneath it, where neither shows anything.
    for (const [x, y, shows] of [
      [40, 60, true],
      [170, 100, true],
      [250, 120, true],
      [333, 40, true],
      [560, 200, true],
      [30, 60, false],
      [300, 239, false],
    ] as const) {
      const { chart, own } = await bothAt(x, y)
      expect(chart.cursor !== null).toBe(shows)
      expect(own).toEqual(chart)
    }
  })

  it('tells the hovered point once per point, and none as the pointer leaves', async () => {
    const onHover = vi.fn()
    render(<Harness onHover={onHover} />)
    await act(async () => {})
    const { layer } = await bothAt(40, 60)
    act(() => void fireEvent.mouseMove(layer, { clientX: 45, clientY: 80 }))
    act(() => void fireEvent.mouseMove(layer, { clientX: 560, clientY: 80 }))
    act(() => void fireEvent.mouseLeave(layer))
    expect(onHover.mock.calls).toEqual([[0], [5], [null]])
  })

  it('hides the tooltip on Escape, keeping the cursor, until the pointer moves', async () => {
    render(<Harness />)
    await act(async () => {})
    const { layer } = await bothAt(170, 100)
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }))
    expect(layer.querySelector('[data-tip]')).toBeNull()
    expect(layer.querySelector('path')).not.toBeNull()
    act(() => void fireEvent.mouseMove(layer, { clientX: 171, clientY: 100 }))
    expect(layer.querySelector('[data-tip]')).not.toBeNull()
  })
})
