import { formatLoadScore, loadBandOf, loadScoreFromFuelLevel } from './loadScore'

describe('fuel level to load score and band', () => {
  it.each([
    [7, 0, 'Low'],
    [6, 0.5, 'Low'],
    [5, 1, 'Medium'],
    [4, 1.5, 'Medium'],
    [3, 2, 'High'],
    [1, 3, 'High'],
    [0, 3, 'High'], // out of range clamps
    [9, 0, 'Low'],
    [undefined, 0, 'Low'],
    [Number.NaN, 0, 'Low'],
    ['4', 0, 'Low'],
  ])('fuel %s gives %s (%s)', (fuel, score, band) => {
    expect(loadScoreFromFuelLevel(fuel)).toBe(score)
    expect(loadBandOf(loadScoreFromFuelLevel(fuel))).toBe(band)
  })

  it.each([
    [0.99, 'Low'],
    [1, 'Medium'],
    [1.99, 'Medium'],
    [2, 'High'],
  ])('band edge %s is %s', (score, band) => expect(loadBandOf(score)).toBe(band))

  it.each([
    [2, '2'],
    [1.5, '1.5'],
    [1.25, '1.3'],
    [0.04, '0'],
    [2.96, '3'],
    [null, '--'],
    [undefined, '--'],
    [Number.NaN, '--'],
    [Number.POSITIVE_INFINITY, '--'],
  ])('formats %s as %s', (score, text) => expect(formatLoadScore(score)).toBe(text))
})
