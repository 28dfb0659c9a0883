// The cognitive-load history card: the gauge and summary on the left, the range
// tabs, the period navigator and the band-coloured history chart on the right.
import { ChevronLeft, ChevronRight } from 'lucide-react'
import { memo, useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react'
import {
  CartesianGrid,
  Line,
  LineChart,
  Tooltip,
  XAxis,
  YAxis,
  type TooltipContentProps,
} from 'recharts'
import type { NameType, ValueType } from 'recharts/types/component/DefaultTooltipContent'
import { Card } from '@/components/ui/card'
import { ChartFrameProbe, ChartHover, type ChartFrame } from '@/components/ui/chart-hover'
import { focusRing } from '@/components/ui/focusRing'
import { ChartWhileShown } from '@/components/ui/while-shown'
import { designTokens, loadBandColors } from '@/design/tokens'
import { cn } from '@/lib/cn'
import { historyChartSummary } from './chartSummaries'
import { HelpTooltip } from './HelpTooltip'
import { edgeTick } from './edgeTick'
import { buildHistoryChartData, type HistoryAxis, type HistoryChartPoint } from './historyAxis'
import { LoadGauge } from './LoadGauge'
import { formatLoadScore, isFiniteNumber, loadBandOf } from './loadScore'
import type { CognitiveLoadHistoryDto, HistoryRange } from './records'

const c = designTokens.color
const NO_DATA = 'No active data for this period.'
const ranges: readonly { range: HistoryRange; label: string }[] = [
  { range: 'day', label: 'Day' },
  { range: 'week', label: 'Week' },
  { range: 'month', label: 'Month' },
]

export interface RangeTabsProps {
  current: HistoryRange
  disabled?: boolean
  onChange(range: HistoryRange): void
}

export function RangeTabs({ current, disabled, onChange }: RangeTabsProps) {
  return (
    <div
      role="group"
      aria-label="History range"
      className="inline-flex rounded-pill bg-surface-input p-[3px]"
    >
      {ranges.map(({ range, label }) => (
        <button
          key={range}
          type="button"
          disabled={disabled}
          aria-pressed={range === current}
          onClick={() => onChange(range)}
          className={cn(
            'h-7 rounded-pill px-3 text-[12px] font-semibold text-ink-mid transition-colors duration-fast',
            'disabled:opacity-50',
            focusRing,
            range === current && 'bg-surface-elevated text-ink-hi shadow-card',
          )}
        >
          {label}
        </button>
      ))}
    </div>
  )
}

export interface PeriodNavigatorProps {
  label: string
  disabled?: boolean
  canGoForward: boolean
  onShift(step: -1 | 1): void
}

const navButton = `inline-flex h-7 w-7 items-center justify-center rounded-pill border border-border text-ink-mid hover:bg-surface-input hover:text-ink-hi disabled:pointer-events-none disabled:opacity-40 ${focusRing}`

export function PeriodNavigator({ label, disabled, canGoForward, onShift }: PeriodNavigatorProps) {
  return (
    <div className="flex items-center gap-2">
      <button
        type="button"
        aria-label="Previous period"
        disabled={disabled}
        onClick={() => onShift(-1)}
        className={navButton}
      >
        <ChevronLeft className="h-4 w-4" aria-hidden="true" />
      </button>
      <p
        className="min-w-[7.75rem] text-center text-small font-semibold text-ink-hi"
        data-period-label=""
      >
        {label}
      </p>
      <button
        type="button"
        aria-label="Next period"
        disabled={disabled || !canGoForward}
        onClick={() => onShift(1)}
        className={navButton}
      >
        <ChevronRight className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  )
}

export function LoadScoreHelp() {
  const legend = [
    ['0.0-0.9 Low', loadBandColors.Low],
    ['1.0-1.9 Medium', loadBandColors.Medium],
    ['2.0-3.0 High', loadBandColors.High],
  ] as const
  return (
    <HelpTooltip id="cognitive-load-score-tooltip" label="Explain cognitive load score">
      <span className="block text-panel-title">Cognitive load score</span>
      <span className="mt-1 block text-caption">
        A 0-3 timing-based estimate compared with your own baseline.
      </span>
      <span className="mt-3 flex flex-col gap-1">
        {legend.map(([text, color]) => (
          <span key={text} className="flex items-center gap-2 text-caption text-ink-hi">
            <span
              aria-hidden="true"
              className="h-2 w-2 rounded-pill"
              style={{ background: color }}
            />
            {text}
          </span>
        ))}
      </span>
      <span className="mt-3 block text-caption">
        It does not read what you type and is not a medical or productivity score.
      </span>
    </HelpTooltip>
  )
}

function HistoryTooltipContent({ active, payload }: TooltipContentProps<ValueType, NameType>) {
  const point = active ? (payload?.[0]?.payload as HistoryChartPoint | undefined) : undefined
  return point ? <HistoryTooltip point={point} /> : null
}

function HistoryTooltip({ point }: { point: HistoryChartPoint }) {
  const score = point.loadScore
  const has = isFiniteNumber(score)
  return (
    <div
      className="rounded-lg border border-border-strong bg-surface-elevated px-3 py-2 shadow-toast"
      data-history-tooltip=""
    >
      <div className="text-[12px] font-semibold text-ink-hi">{point.tooltipTitle}</div>
      <div className="font-mono text-[12px] text-ink-hi">
        {has ? `${formatLoadScore(score)} ${point.band ?? loadBandOf(score)}` : 'No active data'}
      </div>
      <div className="text-[11px] text-ink-low">
        {has ? point.tooltipContext : 'No active data'}
      </div>
    </div>
  )
}

export interface CognitiveLoadHistoryCardProps {
  range: HistoryRange
  onRangeChange(range: HistoryRange): void
  onShiftSelectedDay(step: -1 | 1): void
  history: CognitiveLoadHistoryDto
  axis: HistoryAxis
  disabled: boolean
  emptyCopy: string
  notice?: ReactNode
}

const tickStyle = { fill: c.inkLow, fontSize: 10 }

interface HistoryChartProps {
  data: HistoryChartPoint[]
  range: HistoryRange
  tickKeys: readonly string[]
  onHover(index: number | null): void
}

const activeDot = { r: 4, stroke: c.inkHi, strokeWidth: 2, fill: c.surfaceElevated }

// The chart, drawn again only when its points change: what follows the pointer is
// drawn by the layer over it (the chart's own tooltip is there for the keyboard).
const HistoryChart = memo(function HistoryChart({
  data,
  range,
  tickKeys,
  onHover,
}: HistoryChartProps) {
  const [frame, setFrame] = useState<ChartFrame | null>(null)
  // The card hears of the hovered point a frame after the layer drew it: drawn in
  // the same frame, the gauge and the chart's cursor have the engine repaint all of
  // the card between them.
  const pending = useRef(0)
  const tell = (i: number | null) => {
    cancelAnimationFrame(pending.current)
    pending.current = requestAnimationFrame(() => {
      pending.current = requestAnimationFrame(() => onHover(i))
    })
  }
  useEffect(() => () => cancelAnimationFrame(pending.current), [])
  const lastKey = data.at(-1)?.key
  const tick = useMemo(() => edgeTick({ lastKey, ...tickStyle }), [lastKey])
  return (
    <ChartWhileShown
      min={{ width: 220, height: 180 }}
      initial={{ width: 640, height: 260 }}
      over={
        <ChartHover
          frame={frame}
          points={data}
          cursorStroke={c.borderBright}
          dot={{ value: (p) => p.score, props: activeDot }}
          tooltip={(p) => (p.score === null ? null : <HistoryTooltip point={p} />)}
          onHover={(i) => tell(i !== null && isFiniteNumber(data[i]?.loadScore) ? i : null)}
        />
      }
    >
      {/* One image with its name: the drawing itself takes no focus. */}
      <LineChart
        accessibilityLayer={false}
        data={data}
        margin={{ top: 12, right: 12, bottom: 4, left: -24 }}
      >
        <ChartFrameProbe points={data} onFrame={setFrame} />
        <CartesianGrid stroke={c.border} strokeDasharray="4 4" vertical={range !== 'day'} />
        <XAxis
          dataKey="key"
          ticks={[...tickKeys]}
          interval={0}
          tickFormatter={(key: string) => data.find((p) => p.key === key)?.tickLabel ?? ''}
          tickLine={false}
          axisLine={false}
          minTickGap={range === 'month' ? 28 : 16}
          tick={tick}
        />
        <YAxis
          domain={[0, 3]}
          ticks={[0, 1, 2, 3]}
          tickLine={false}
          axisLine={false}
          tick={tickStyle}
        />
        <Tooltip
          content={HistoryTooltipContent}
          cursor={{ stroke: c.borderBright }}
          isAnimationActive={false}
        />
        {(['lowScore', 'mediumScore', 'highScore'] as const).map((key, i) => (
          <Line
            key={key}
            dataKey={key}
            type="linear"
            stroke={[loadBandColors.Low, loadBandColors.Medium, loadBandColors.High][i]}
            strokeWidth={2.5}
            dot={false}
            activeDot={false}
            connectNulls={false}
            isAnimationActive={false}
          />
        ))}
        <Line
          dataKey="score"
          stroke="transparent"
          strokeWidth={0}
          connectNulls={false}
          isAnimationActive={false}
          dot={
            range === 'day'
              ? false
              : { r: 3, stroke: c.inkLow, strokeWidth: 1.5, fill: c.surfaceElevated }
          }
          activeDot={activeDot}
        />
      </LineChart>
    </ChartWhileShown>
  )
})

export function CognitiveLoadHistoryCard({
  range,
  onRangeChange,
  onShiftSelectedDay,
  history,
  axis,
  disabled,
  emptyCopy,
  notice,
}: CognitiveLoadHistoryCardProps) {
  const points = history.points
  const data = useMemo(
    () => buildHistoryChartData(points, axis, disabled),
    [points, axis, disabled],
  )
  // The hovered point while it has a score (what the gauge and the text beside it
  // show), else null: a move along the chart draws the card again only as that changes.
  const [hover, setHover] = useState<number | null>(null)
  const picked = hover !== null && hover < data.length ? data[hover]! : null
  const pickedScore = picked && isFiniteNumber(picked.loadScore) ? picked.loadScore : null
  const anyScore = data.some((p) => p.score !== null)
  const summary = history.summary
  const gaugeScore = pickedScore ?? (isFiniteNumber(summary.loadScore) ? summary.loadScore : null)
  const leftText =
    pickedScore !== null
      ? `Selected ${range === 'day' ? picked!.localLabel : picked!.tooltipTitle}`
      : summary.subLabel
  const summaryId = useId()

  return (
    <Card className="flex flex-col gap-0 p-5" data-card="history">
      <div className="grid grid-cols-[minmax(19rem,0.37fr)_1fr] gap-6">
        <div className="flex flex-col">
          <div className="flex items-center gap-1.5">
            <h2 className="font-mono text-micro font-semibold uppercase tracking-[0.08em] text-ink-mid">
              Cognitive load score
            </h2>
            <LoadScoreHelp />
          </div>
          {/* What follows the hovered point, contained (it takes the column's height,
              which the chart beside it sets): a new point lays out and repaints this
              box alone. */}
          <div className="flex min-h-0 flex-1 flex-col [contain:strict]">
            <LoadGauge score={gaugeScore} />
            <div className="mt-2 flex items-baseline justify-between gap-3">
              <p className="text-small text-ink-mid" data-history-selection="">
                {leftText}
              </p>
              <p className="font-mono text-micro font-semibold uppercase tracking-[0.06em] text-ink-low">
                {summary.evidenceLabel}
              </p>
            </div>
            {!anyScore && !disabled && <p className="mt-1 text-caption">{NO_DATA}</p>}
          </div>
        </div>
        <div className="flex min-w-0 flex-col gap-3">
          <div className="flex flex-wrap items-center justify-between gap-3">
            <RangeTabs current={range} disabled={disabled} onChange={onRangeChange} />
            <PeriodNavigator
              label={history.periodLabel}
              disabled={disabled}
              canGoForward={history.canGoForward}
              onShift={onShiftSelectedDay}
            />
          </div>
          <div
            role="img"
            aria-label={`Cognitive load history for ${history.periodLabel}`}
            aria-describedby={summaryId}
            className="h-[17rem]"
            data-history-chart=""
            onMouseLeave={() => setHover(null)}
          >
            <HistoryChart data={data} range={range} tickKeys={axis.tickKeys} onHover={setHover} />
          </div>
          <p id={summaryId} hidden>
            {historyChartSummary(range, history.periodLabel, data, disabled ? emptyCopy : NO_DATA)}
          </p>
          {!anyScore && (
            <div
              className="rounded-lg border border-dashed border-border-strong px-4 py-3 text-caption"
              data-history-empty=""
            >
              {disabled ? emptyCopy : NO_DATA}
            </div>
          )}
        </div>
      </div>
      {notice}
    </Card>
  )
}
