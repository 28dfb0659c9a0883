// The drivers card: one row per scored keyboard signal with its movement from the
// user's baseline over the period, as bars per slot (and a weekly line for a month).
import { useId, useMemo, useState } from 'react'
import {
  Bar,
  CartesianGrid,
  Cell,
  ComposedChart,
  Line,
  ReferenceLine,
  Tooltip,
  XAxis,
  YAxis,
  type TooltipContentProps,
} from 'recharts'
import type { NameType, ValueType } from 'recharts/types/component/DefaultTooltipContent'
import { Card } from '@/components/ui/card'
import { ChartFrameProbe, ChartHover, type ChartFrame } from '@/components/ui/chart-hover'
import { ChartWhileShown } from '@/components/ui/while-shown'
import { designTokens } from '@/design/tokens'
import {
  driverAxisDomain,
  driverBarColor,
  driverEducation,
  formatDeltaLabel,
  type DriverMetric,
  type DriverRowModel,
  type DriverSlot,
  type DriverValence,
} from './drivers'
import { edgeTick } from './edgeTick'
import { driverChartSummary } from './chartSummaries'
import { HelpTooltip } from './HelpTooltip'
import type { HistoryRange } from './records'

const c = designTokens.color

// The texts are their band's ink darkened within its hue until it reads at 4.5:1 on
// the tinted pill.
export const impactPillColours: Record<DriverValence, { background: string; color: string }> = {
  strain: { background: 'rgba(239,183,66,0.18)', color: 'rgba(149,99,14,1)' },
  supportive: { background: 'rgba(40,211,150,0.16)', color: 'rgba(17,123,89,1)' },
  locked: { background: c.surfaceInput, color: c.inkMid },
  neutral: { background: c.surfaceInput, color: c.inkMid },
}

// The weekly line's active dot, as a line draws it in its own colour.
const weeklyDot = { fill: c.inkLow, stroke: '#fff', strokeWidth: 2 }
const barGap: Record<HistoryRange, string> = { day: '8%', week: '24%', month: '34%' }

function axisTick(v: number): string {
  if (v === 0) return '0'
  return `${v > 0 ? '+' : ''}${v}%`
}

function SlotTooltipContent({ active, payload }: TooltipContentProps<ValueType, NameType>) {
  const slot = active ? (payload?.[0]?.payload as DriverSlot | undefined) : undefined
  return slot ? <SlotTooltip slot={slot} /> : null
}

function SlotTooltip({ slot }: { slot: DriverSlot }) {
  return (
    <div
      className="rounded-lg border border-border-strong bg-surface-elevated px-3 py-2 shadow-toast"
      data-driver-tooltip=""
    >
      <div className="text-[12px] font-semibold text-ink-hi">{slot.label}</div>
      {slot.value === null ? (
        <div className="text-[11px] text-ink-low">
          {slot.isFuture ? 'No data yet' : 'No active data'}
        </div>
      ) : (
        <>
          <div className="font-mono text-[12px] text-ink-hi">{formatDeltaLabel(slot.value)}</div>
          <div className="text-[11px] text-ink-mid">Observed {slot.valueLabel ?? 'No value'}</div>
          <div className="text-[11px] text-ink-mid">Typical {slot.baselineLabel ?? 'No value'}</div>
          {slot.weeklyAverage !== null && (
            <div className="text-[11px] text-ink-mid">
              Weekly avg {formatDeltaLabel(slot.weeklyAverage)}
            </div>
          )}
        </>
      )}
    </div>
  )
}

export interface DriverRowProps {
  row: DriverRowModel
  metric?: DriverMetric
  range: HistoryRange
}

export function DriverRow({ row, metric, range }: DriverRowProps) {
  const tipId = `driver-metric-${row.key}-tooltip`
  const edu = driverEducation[row.key]
  const [lo, hi] = driverAxisDomain(row.points)
  const ticks = new Set(row.tickKeys)
  const [frame, setFrame] = useState<ChartFrame | null>(null)
  const month = range === 'month'
  const summaryId = useId()
  const lastKey = row.points.at(-1)?.key
  const tick = useMemo(() => edgeTick({ lastKey, fill: c.inkLow, fontSize: 10 }), [lastKey])
  return (
    <div
      className="flex flex-col gap-2 border-t border-border pt-4 first:border-t-0 first:pt-0"
      data-driver-row={row.key}
    >
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col">
          <div className="flex items-center gap-1.5">
            <h3 className="text-panel-title">{row.title}</h3>
            <HelpTooltip id={tipId} label={`Explain ${row.title}`} labelledBy={`${tipId}-title`}>
              <span id={`${tipId}-title`} className="block text-panel-title">
                {row.title}
              </span>
              <span className="mt-1 block text-caption">{edu.measure}</span>
              <span className="mt-2 block text-caption">{edu.impact}</span>
              <span className="mt-2 block text-caption">{edu.privacy}</span>
            </HelpTooltip>
          </div>
          <p className="text-caption">{row.detail}</p>
        </div>
        <div className="flex items-center gap-3">
          {metric && (
            <p
              className="rounded-pill px-2 py-0.5 text-[11px] font-semibold"
              style={impactPillColours[metric.valence]}
              data-impact={metric.valence}
            >
              {metric.impactLabel}
            </p>
          )}
          <p className="font-mono text-small font-semibold text-ink-hi">{row.latestDeltaLabel}</p>
          <p className="text-caption">Latest {row.latestValueLabel}</p>
        </div>
      </div>
      <div
        role="img"
        aria-label={`${row.title}: latest ${row.latestDeltaLabel} versus your baseline. ${row.detail}`}
        aria-describedby={summaryId}
        className="h-[8.25rem]"
      >
        <ChartWhileShown
          min={{ width: 160, height: 96 }}
          initial={{ width: 560, height: 132 }}
          over={
            <ChartHover
              frame={frame}
              points={row.points}
              cursorStroke="#ccc"
              dot={month ? { value: (p) => p.weeklyAverage, props: weeklyDot } : undefined}
              tooltip={(p) =>
                p.value === null && !(month && p.weeklyAverage !== null) ? null : (
                  <SlotTooltip slot={p} />
                )
              }
            />
          }
        >
          <ComposedChart
            accessibilityLayer={false}
            data={row.points}
            margin={{ top: 8, right: 8, bottom: 0, left: -20 }}
            barCategoryGap={barGap[range]}
          >
            <ChartFrameProbe points={row.points} onFrame={setFrame} />
            <CartesianGrid stroke={c.border} strokeDasharray="4 4" vertical={false} />
            <XAxis
              dataKey="key"
              ticks={[...ticks]}
              interval={0}
              tickFormatter={(key: string) =>
                row.points.find((p) => p.key === key)?.tickLabel ?? ''
              }
              tickLine={false}
              axisLine={false}
              minTickGap={range === 'month' ? 22 : 14}
              tick={tick}
            />
            <YAxis
              domain={[lo, hi]}
              ticks={[lo, 0, hi]}
              tickFormatter={axisTick}
              tickLine={false}
              axisLine={false}
              tick={{ fill: c.inkLow, fontSize: 10 }}
            />
            <ReferenceLine y={0} stroke={c.inkLow} strokeDasharray="3 3" />
            <Tooltip
              content={SlotTooltipContent}
              cursor={{ fill: 'rgba(23,26,74,0.045)' }}
              isAnimationActive={false}
            />
            <Bar dataKey="value" radius={4} maxBarSize={20} isAnimationActive={false}>
              {row.points.map((p) => (
                <Cell key={p.key} fill={driverBarColor(p.value, row.higherIsWorse)} />
              ))}
            </Bar>
            {range === 'month' && (
              <Line
                dataKey="weeklyAverage"
                type="monotone"
                stroke={c.inkLow}
                strokeWidth={1.5}
                dot={false}
                isAnimationActive={false}
              />
            )}
          </ComposedChart>
        </ChartWhileShown>
      </div>
      <p id={summaryId} hidden>
        {driverChartSummary(range, row.latestDeltaLabel, row.latestValueLabel)}
      </p>
    </div>
  )
}

export interface DriversCardProps {
  title: string
  body: string
  rows: readonly DriverRowModel[]
  metrics: readonly DriverMetric[]
  range: HistoryRange
  emptyCopy: string
}

export function DriversCard({ title, body, rows, metrics, range, emptyCopy }: DriversCardProps) {
  const hasValue = rows.some((r) => r.points.some((p) => p.value !== null))
  return (
    <Card className="flex flex-col gap-4 p-5" data-card="drivers">
      <div className="flex flex-col gap-1">
        <h2 className="text-panel-title">{title}</h2>
        <p className="text-caption">{body}</p>
      </div>
      {hasValue ? (
        rows.map((row) => (
          <DriverRow
            key={row.key}
            row={row}
            metric={metrics.find((m) => m.key === row.key)}
            range={range}
          />
        ))
      ) : (
        <div className="rounded-lg border border-dashed border-border-strong px-4 py-3 text-caption">
          {emptyCopy}
        </div>
      )}
    </Card>
  )
}
