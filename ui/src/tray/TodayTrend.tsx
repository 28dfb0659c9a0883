// Today's load trend in the popover card: the day's 15-minute history as one line
// per load band (each segment in the band of its two ends' mean), or a dashed
// placeholder while no point has a score.
import { memo, useId } from 'react'
import { CartesianGrid, Line, LineChart, XAxis, YAxis } from 'recharts'
import { ChartWhileShown } from '@/components/ui/while-shown'
import { edgeTick } from '@/dashboard/edgeTick'
import { latestLoadText } from '@/dashboard/chartSummaries'
import { buildHistoryAxis, buildHistoryChartData } from '@/dashboard/historyAxis'
import type { CognitiveLoadHistoryDto } from '@/dashboard/records'
import { designTokens, loadBandColors } from '@/design/tokens'

const c = designTokens.color
const bandLines = [
  ['lowScore', loadBandColors.Low],
  ['mediumScore', loadBandColors.Medium],
  ['highScore', loadBandColors.High],
] as const

export const TodayTrend = memo(function TodayTrend({
  history,
  disabled,
}: {
  history: CognitiveLoadHistoryDto
  disabled: boolean
}) {
  const axis = buildHistoryAxis('day', history.points)
  const data = buildHistoryChartData(history.points, axis, disabled)
  const tickLabels = new Map(axis.points.map((p) => [p.key, p.tickLabel]))
  const summaryId = useId()
  // No Y axis makes room on the left: both end labels are anchored inward.
  const tick = edgeTick({
    firstKey: data[0]?.key,
    lastKey: data.at(-1)?.key,
    fontSize: 9,
    fill: c.inkLow,
  })

  if (!data.some((p) => p.score !== null)) {
    return (
      <div
        data-testid="today-trend-placeholder"
        className="h-full min-h-[106px] min-w-[160px] rounded-lg border border-dashed border-border-strong"
      />
    )
  }
  return (
    // It shows nothing on hover, so the pointer passes through: a move over it has
    // the chart work out nothing.
    <div
      role="img"
      aria-label="Today load score trend"
      aria-describedby={summaryId}
      className="pointer-events-none h-full min-h-[106px] min-w-[160px]"
    >
      <p id={summaryId} hidden>
        {`Today. ${latestLoadText('day', data)}`}
      </p>
      {/* One image with its name: the drawing itself takes no focus. */}
      <ChartWhileShown min={{ width: 160, height: 106 }} initial={{ width: 216, height: 106 }}>
        <LineChart
          accessibilityLayer={false}
          data={data}
          margin={{ top: 12, right: 4, bottom: 0, left: 4 }}
        >
          <CartesianGrid stroke={c.border} strokeDasharray="4 4" vertical={false} />
          <XAxis
            dataKey="key"
            ticks={[...axis.tickKeys]}
            interval={0}
            tickFormatter={(key: string) => tickLabels.get(key) ?? ''}
            tickLine={false}
            axisLine={false}
            minTickGap={12}
            tick={tick}
          />
          <YAxis hide domain={[0, 3]} ticks={[0, 1, 2, 3]} />
          {bandLines.map(([key, colour]) => (
            <Line
              key={key}
              dataKey={key}
              type="linear"
              stroke={colour}
              strokeWidth={2.25}
              dot={false}
              activeDot={false}
              connectNulls={false}
              isAnimationActive={false}
            />
          ))}
          <Line
            dataKey="score"
            type="linear"
            stroke="transparent"
            strokeWidth={0}
            dot={false}
            activeDot={false}
            connectNulls={false}
            isAnimationActive={false}
          />
        </LineChart>
      </ChartWhileShown>
    </div>
  )
})
