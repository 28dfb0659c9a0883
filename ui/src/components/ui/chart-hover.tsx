// What follows the pointer over a chart (the cursor line, an active dot and the
// tooltip), drawn by a small layer above the chart rather than by the chart.
//
// The chart's own tooltip has the chart work out its whole state anew on every
// pointer move, which in the desktop's engine costs more than the frame it shows;
// the layer costs a few elements, and the chart stays as it was drawn. The layer
// draws what the chart's tooltip drew, in the same places: the point nearest the
// pointer across the plotting area, a cursor line through it from the area's top to
// its bottom, the tooltip 10 px right of and below the pointer (left of or above it
// where it would leave the area, and kept within it), and Escape hides it until
// the pointer moves again.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type SVGProps,
} from 'react'
import { usePlotArea, useXAxisScale, useYAxisScale } from 'recharts'

/** Where a chart draws, in its box's pixels. */
export interface ChartFrame {
  plot: { x: number; y: number; width: number; height: number }
  /** Each point's place across, in the data's order: the middle of its band on a bar chart. */
  xs: readonly number[]
  /** A value's place down. */
  y(value: number): number | undefined
}

const sameFrame = (a: ChartFrame, b: ChartFrame) =>
  a.plot.x === b.plot.x &&
  a.plot.y === b.plot.y &&
  a.plot.width === b.plot.width &&
  a.plot.height === b.plot.height &&
  a.xs.length === b.xs.length &&
  a.xs.every((x, i) => x === b.xs[i]) &&
  [0, 1].every((v) => a.y(v) === b.y(v))

/**
 * Inside a chart of `points`: tells `onFrame` where the chart draws them, once
 * drawn and whenever that changes (the chart's scales are made anew as it is drawn
 * again, so a frame goes on only when its places differ).
 */
export function ChartFrameProbe({
  points,
  onFrame,
}: {
  points: readonly { key: string }[]
  onFrame(frame: ChartFrame): void
}) {
  const plot = usePlotArea()
  const xMap = useXAxisScale()
  const yMap = useYAxisScale()
  const last = useRef<ChartFrame | null>(null)
  useEffect(() => {
    if (!plot || !xMap || !yMap) return
    const frame: ChartFrame = {
      plot: { x: plot.x, y: plot.y, width: plot.width, height: plot.height },
      xs: points.map((p) => xMap(p.key, { position: 'middle' }) ?? NaN),
      y: (value) => yMap(value),
    }
    if (last.current && sameFrame(last.current, frame)) return
    last.current = frame
    onFrame(frame)
  })
  return null
}

const TOOLTIP_OFFSET = 10

/** The tooltip's start along one axis, as the chart's own tooltip placed it. */
function tooltipStart(at: number, size: number, areaStart: number, areaSize: number): number {
  const after = at + TOOLTIP_OFFSET
  const start = after + size > areaStart + areaSize ? at - size - TOOLTIP_OFFSET : after
  if (size > areaSize) return Math.max(start, areaStart)
  return Math.max(Math.min(start, areaStart + areaSize - size), areaStart)
}

/** The index of the x nearest to `at`, or -1 for none. Binary search over ascending xs. */
export function nearestIndex(xs: readonly number[], at: number): number {
  if (xs.length === 0) return -1
  let lo = 0
  let hi = xs.length - 1
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1
    if (xs[mid]! <= at) lo = mid
    else hi = mid
  }
  return Math.abs(at - xs[lo]!) <= Math.abs(xs[hi]! - at) ? lo : hi
}

const num = (v: number) => String(Math.round(v * 1000) / 1000)

export interface ChartHoverProps<T extends { key: string }> {
  frame: ChartFrame | null
  points: readonly T[]
  /** The cursor line's stroke. */
  cursorStroke: string
  /** The value the active dot marks at a point, if it has one, and how it is drawn. */
  dot?: { value(point: T): number | null; props: SVGProps<SVGCircleElement> }
  /** The tooltip's content for a point, or null where it shows none. */
  tooltip(point: T): ReactNode
  /** The hovered point's index, or null as the pointer leaves the plotting area. */
  onHover?(index: number | null): void
}

/** The layer over a chart's box, to be laid over the chart. */
export function ChartHover<T extends { key: string }>({
  frame,
  points,
  cursorStroke,
  dot,
  tooltip,
  onHover,
}: ChartHoverProps<T>) {
  const [at, setAt] = useState<{ index: number; y: number } | null>(null)
  const [dismissed, setDismissed] = useState(false)
  const tip = useRef<HTMLDivElement>(null)
  const xs = frame?.xs ?? []
  const point = at !== null ? points[at.index] : undefined
  const x = at !== null ? xs[at.index] : undefined
  const content = point !== undefined ? tooltip(point) : null
  const dotValue = point !== undefined && dot ? dot.value(point) : null
  const dotY = dotValue !== null && frame ? frame.y(dotValue) : undefined

  const told = useRef<number | null>(null)
  const tell = (index: number | null) => {
    if (told.current === index) return
    told.current = index
    onHover?.(index)
  }
  const leave = () => {
    setAt(null)
    tell(null)
  }
  const move = (e: MouseEvent<HTMLDivElement>) => {
    if (!frame) return
    const box = e.currentTarget.getBoundingClientRect()
    const px = Math.round(e.clientX - box.left)
    const py = Math.round(e.clientY - box.top)
    const { plot } = frame
    const inside =
      px >= plot.x && px <= plot.x + plot.width && py >= plot.y && py <= plot.y + plot.height
    const index = inside ? nearestIndex(xs, px) : -1
    if (index < 0) return leave()
    setDismissed(false)
    if (at?.index !== index || at.y !== py) setAt({ index, y: py })
    tell(index)
  }

  // The tooltip's size is known once it is laid out: it is placed before it is painted.
  useLayoutEffect(() => {
    const el = tip.current
    if (!el || !frame || at === null || x === undefined) return
    const { width, height } = el.getBoundingClientRect()
    const { plot } = frame
    const left = tooltipStart(x, width, plot.x, plot.width)
    const top = tooltipStart(at.y, height, plot.y, plot.height)
    el.style.transform = `translate(${left}px, ${top}px)`
    el.style.visibility = width > 0 && height > 0 ? 'visible' : 'hidden'
  })

  // Escape hides the tooltip (the cursor and the dot stay) until the pointer moves.
  const shown = at !== null && !dismissed
  useEffect(() => {
    if (!shown) return
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setDismissed(true)
    }
    document.addEventListener('keydown', onKey)
    return () => document.removeEventListener('keydown', onKey)
  }, [shown])

  return (
    <div className="absolute inset-0" data-chart-hover="" onMouseMove={move} onMouseLeave={leave}>
      {at !== null && frame && x !== undefined && (
        <svg className="pointer-events-none absolute inset-0 h-full w-full" aria-hidden="true">
          <path
            d={`M${num(x)},${num(frame.plot.y)}L${num(x)},${num(frame.plot.y + frame.plot.height)}`}
            stroke={cursorStroke}
            fill="none"
          />
          {dot && dotY !== undefined && <circle cx={x} cy={dotY} r={4} {...dot.props} />}
        </svg>
      )}
      {shown && content !== null && (
        <div
          ref={tip}
          className="pointer-events-none absolute left-0 top-0"
          style={{ visibility: 'hidden' }}
        >
          {content}
        </div>
      )}
    </div>
  )
}
