// Draws its children only while the page is on screen. Hidden, they are let go
// (a chart's instance and everything it built for its picture) and made anew from
// the same props when the page shows again; what they show lives above them.
import type { ReactElement, ReactNode } from 'react'
import { ResponsiveContainer } from 'recharts'
import { usePageShown } from '@/hooks/usePageShown'

export function WhileShown({ children }: { children: ReactNode }) {
  return usePageShown() ? children : null
}

/**
 * A chart filling its box, drawn while the page is on screen: `initial` is the size
 * it is first laid out at, before the box is measured, and it is never drawn
 * smaller than `min`. `over` is laid over the chart's box, as a `ChartHover` is.
 */
export function ChartWhileShown({
  min,
  initial,
  over,
  children,
}: {
  min: { width: number; height: number }
  initial: { width: number; height: number }
  over?: ReactNode
  children: ReactElement
}) {
  const chart = (
    <ResponsiveContainer
      width="100%"
      height="100%"
      minWidth={min.width}
      minHeight={min.height}
      initialDimension={initial}
    >
      {children}
    </ResponsiveContainer>
  )
  return (
    <WhileShown>
      {over ? (
        <div className="relative h-full w-full">
          {chart}
          {over}
        </div>
      ) : (
        chart
      )}
    </WhileShown>
  )
}
