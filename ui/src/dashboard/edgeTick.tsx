// An X-axis tick label for the history-slot charts that stays inside the chart: a
// label under the first or the last point would hang half its width over the
// chart's edge, where nothing draws it ("12 AI"), so it is anchored inward there
// instead of centred; every other label stays centred under its point.
import { Text, type XAxisTickContentProps } from 'recharts'

export interface EdgeTickOptions {
  /** The key of the chart's first point, when nothing left of the plot makes room for half a label. */
  firstKey?: string
  /** The key of the chart's last point. */
  lastKey?: string
  fill: string
  fontSize: number
}

export function edgeTick({ firstKey, lastKey, fill, fontSize }: EdgeTickOptions) {
  return function EdgeTick(props: XAxisTickContentProps) {
    const { payload, index, tickFormatter } = props
    const key = String(payload.value)
    // A lone point has room on both sides.
    const anchor =
      firstKey === lastKey
        ? props.textAnchor
        : key === lastKey
          ? 'end'
          : key === firstKey
            ? 'start'
            : props.textAnchor
    return (
      <Text {...props} fill={fill} fontSize={fontSize} textAnchor={anchor}>
        {tickFormatter ? tickFormatter(payload.value, index) : key}
      </Text>
    )
  }
}
