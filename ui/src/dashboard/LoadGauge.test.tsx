import { render, screen } from '@testing-library/react'
import { gaugeArcPath, LoadGauge } from './LoadGauge'

const knob = (el: HTMLElement) => {
  const c = el.querySelector('[data-gauge-knob] circle')
  return c ? [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))] : null
}

describe('LoadGauge', () => {
  it('draws the arc over the top from the left end to the right end', () => {
    expect(gaugeArcPath(180, 0)).toBe('M 36 142 A 104 104 0 0 1 244 142')
    expect(gaugeArcPath(270, 0).split(' ')[7]).toBe('1') // more than half a turn
  })

  // A scored gauge is a meter over 0..3 that says its score and band; the knob and
  // the value it reports stop at the ends, the text does not lie.
  it.each([
    [0, [36, 142], '0', 0, 'Low'],
    [1.5, [140, 38], '1.5', 1.5, 'Medium'],
    [3, [244, 142], '3', 3, 'High'],
    [4.2, [244, 142], '4.2', 3, 'High'],
    [-1, [36, 142], '-1', 0, 'Low'],
  ])('score %s puts the knob at %o', (score, [x, y], text, now, band) => {
    render(<LoadGauge score={score} />)
    const gauge = screen.getByRole('meter', { name: `Cognitive load gauge, ${text} out of 3` })
    const [kx, ky] = knob(gauge)!
    expect(kx).toBeCloseTo(x!, 6)
    expect(ky).toBeCloseTo(y!, 6)
    expect(gauge.querySelector('[data-gauge-score]')).toHaveTextContent(text)
    expect(gauge).toHaveAttribute('aria-valuemin', '0')
    expect(gauge).toHaveAttribute('aria-valuemax', '3')
    expect(gauge).toHaveAttribute('aria-valuenow', String(now))
    expect(gauge).toHaveAttribute('aria-valuetext', `${text} out of 3, ${band}`)
  })

  it.each([null, undefined, Number.NaN])('without a score (%s) shows -- and no knob', (score) => {
    render(<LoadGauge score={score} size="widget" />)
    const gauge = screen.getByRole('img', { name: 'Cognitive load gauge, learning' })
    expect(gauge).not.toHaveAttribute('aria-valuenow')
    expect(knob(gauge)).toBeNull()
    expect(gauge.querySelector('[data-gauge-score]')).toHaveTextContent(/^--$/)
    expect(gauge.querySelector('[data-gauge-score]')).toHaveStyle({ fontSize: '40px' })
  })

  it('takes a given label, and keeps the gradients of two gauges apart', () => {
    const { container } = render(
      <>
        <LoadGauge score={1} ariaLabel="Today load gauge" />
        <LoadGauge score={2} />
      </>,
    )
    expect(screen.getByRole('meter', { name: 'Today load gauge' })).toBeInTheDocument()
    const ids = [...container.querySelectorAll('linearGradient')].map((g) => g.id)
    expect(new Set(ids).size).toBe(2)
    const strokes = [...container.querySelectorAll('path')].map((p) => p.getAttribute('stroke'))
    expect(strokes.filter((s) => s?.startsWith('url(#'))).toEqual(ids.map((id) => `url(#${id})`))
  })
})
