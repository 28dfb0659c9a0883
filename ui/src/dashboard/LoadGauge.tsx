// The half-circle load gauge (0 at the left end, 3 at the right), drawn by the
// history card and, in its small size, by the tray popover's Today card.
import { memo, useId } from 'react'
import { designTokens, gaugeEndLabelColors, loadBandColors } from '@/design/tokens'
import { cn } from '@/lib/cn'
import { clamp, formatLoadScore, isFiniteNumber, loadBandOf } from './loadScore'

export type GaugeSize = 'dashboard' | 'widget'

export interface LoadGaugeProps {
  score?: number | null
  size?: GaugeSize
  className?: string
  ariaLabel?: string
}

const CX = 140
const CY = 142
const R = 104

const sizes: Record<
  GaugeSize,
  { container: string; height: string; scoreTop: string; text: string; labelOffset: string }
> = {
  dashboard: {
    container: 'mx-auto mt-3 w-full max-w-[20rem]',
    height: '12rem',
    scoreTop: '4.1rem',
    text: '60px',
    labelOffset: '-1.25rem',
  },
  widget: {
    container: 'mx-auto w-full max-w-[10.5rem]',
    height: '6.9rem',
    scoreTop: '2.35rem',
    text: '40px',
    labelOffset: '-0.875rem',
  },
}

/** The point at `deg` degrees on the gauge's circle. */
export function gaugePoint(deg: number): [number, number] {
  const a = (deg * Math.PI) / 180
  return [CX + R * Math.cos(a), CY - R * Math.sin(a)]
}

const num = (v: number) => String(Math.round(v * 1000) / 1000)

export function gaugeArcPath(startDeg: number, endDeg: number): string {
  const [sx, sy] = gaugePoint(startDeg)
  const [ex, ey] = gaugePoint(endDeg)
  const largeArc = Math.abs(startDeg - endDeg) <= 180 ? 0 : 1
  return ['M', num(sx), num(sy), 'A', R, R, 0, largeArc, 1, num(ex), num(ey)].join(' ')
}

/** What the gauge announces: "1.5 out of 3, Medium". */
export function gaugeValueText(score: number): string {
  return `${formatLoadScore(score)} out of 3, ${loadBandOf(score)}`
}

/** The knob's angle for a score: 180 degrees at 0, 0 degrees at 3. */
export function knobAngle(score: number): number {
  return 180 - (clamp(score, 0, 3) / 3) * 180
}

export const LoadGauge = memo(function LoadGauge({
  score,
  size = 'dashboard',
  className,
  ariaLabel,
}: LoadGaugeProps) {
  const gradientId = `load-gauge-gradient-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`
  const s = sizes[size]
  const hasScore = isFiniteNumber(score)
  const text = hasScore ? formatLoadScore(score) : '--'
  const label =
    ariaLabel ??
    `Cognitive load gauge, ${hasScore ? `${formatLoadScore(score)} out of 3` : 'learning'}`
  const arc = gaugeArcPath(180, 0)
  const knob = hasScore ? gaugePoint(knobAngle(score)) : null
  const c = designTokens.color
  // With a score the gauge is a meter that says its value and band; without one, a
  // picture of an empty scale.
  const reading = hasScore
    ? {
        role: 'meter',
        'aria-valuemin': 0,
        'aria-valuemax': 3,
        'aria-valuenow': clamp(score, 0, 3),
        'aria-valuetext': gaugeValueText(score),
      }
    : { role: 'img' }
  return (
    <div className={cn(s.container, className)} {...reading} aria-label={label} data-gauge={size}>
      <div className="relative" style={{ height: s.height }}>
        <svg viewBox="0 0 280 186" className="h-full w-full" aria-hidden="true">
          <defs>
            <linearGradient
              id={gradientId}
              gradientUnits="userSpaceOnUse"
              x1={36}
              y1={142}
              x2={244}
              y2={142}
            >
              <stop offset="0%" stopColor={loadBandColors.Low} />
              <stop offset="48%" stopColor={loadBandColors.Medium} />
              <stop offset="100%" stopColor={loadBandColors.High} />
            </linearGradient>
          </defs>
          <path
            d={arc}
            fill="none"
            stroke={c.surfaceInput}
            strokeWidth={30}
            strokeLinecap="round"
          />
          <path
            d={arc}
            fill="none"
            stroke={`url(#${gradientId})`}
            strokeWidth={30}
            strokeLinecap="round"
          />
          {knob && (
            <g data-gauge-knob="">
              <circle
                cx={knob[0]}
                cy={knob[1]}
                r={10}
                fill={c.surfaceElevated}
                stroke={c.inkHi}
                strokeWidth={3}
              />
              <circle cx={knob[0]} cy={knob[1]} r={4} fill={c.inkHi} />
            </g>
          )}
        </svg>
        <div
          className="absolute inset-x-0 text-center font-semibold leading-none text-ink-hi"
          style={{ top: s.scoreTop, fontSize: s.text }}
          aria-hidden="true"
          data-gauge-score=""
        >
          {text}
        </div>
      </div>
      <div
        className="relative flex justify-between font-mono text-micro font-semibold uppercase"
        style={{ marginTop: s.labelOffset }}
        aria-hidden="true"
      >
        <span style={{ color: gaugeEndLabelColors.Low }}>Low</span>
        <span style={{ color: gaugeEndLabelColors.High }}>High</span>
      </div>
    </div>
  )
})
