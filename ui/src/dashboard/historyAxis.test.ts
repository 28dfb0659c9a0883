import { buildHistoryAxis, buildHistoryChartData, findHistorySlot } from './historyAxis'
import type { CognitiveLoadHistoryPointDto } from './records'
import { scenarioGenerator } from './scenarioGenerator'

const balanced = scenarioGenerator('day14-balanced')!
const dayPoints = (scores: Record<number, number>): CognitiveLoadHistoryPointDto[] =>
  balanced.histories.day.points.map((p) => ({ ...p, loadScore: scores[p.index] ?? null }))

describe('buildHistoryAxis', () => {
  it('ticks the day at midnight, 6, noon, 6 and the closing midnight', () => {
    const axis = buildHistoryAxis('day', balanced.histories.day.points)
    const ticked = axis.points.filter((p) => axis.tickKeys.includes(p.key))
    expect(ticked.map((p) => [p.index, p.tickLabel])).toEqual([
      [0, '12 AM'],
      [24, '6 AM'],
      [48, '12 PM'],
      [72, '6 PM'],
      [95, '12 AM'],
    ])
    expect(axis.points[1]!.tickLabel).toBe('')
    expect(axis.points[37]!.label).toBe('9:15 AM')
  })

  it('ticks every weekday and every seventh day of a month', () => {
    const week = buildHistoryAxis('week', balanced.histories.week.points)
    expect(week.tickKeys).toHaveLength(7)
    expect(week.points.map((p) => p.tickLabel)).toEqual([
      'Mon',
      'Tue',
      'Wed',
      'Thu',
      'Fri',
      'Sat',
      'Sun',
    ])
    const month = buildHistoryAxis('month', balanced.histories.month.points)
    const ticked = month.points.filter((p) => month.tickKeys.includes(p.key))
    expect(ticked.map((p) => [p.index, p.tickLabel])).toEqual([
      [0, 'Jun 1'],
      [7, 'Jun 8'],
      [14, 'Jun 15'],
      [21, 'Jun 22'],
      [28, 'Jun 29'],
    ])
  })
})

describe('findHistorySlot', () => {
  const week = buildHistoryAxis('week', balanced.histories.week.points)
  const monday = week.points[0]!.timestampUtc
  const sundayEnd = monday + 7 * 86_400

  it.each([
    ['the first second', monday, 0],
    ['Tuesday noon', monday + 86_400 + 43_200, 1],
    ['23:59 on the last day', sundayEnd - 60, 6],
    ['midnight after the last day', sundayEnd, -1],
    ['before the first day', monday - 1, -1],
    ['not a number', Number.NaN, -1],
  ])('%s', (_n, ts, slot) => expect(findHistorySlot(ts, week)).toBe(slot))

  it('finds every day slot and handles an empty or one-point axis', () => {
    const day = buildHistoryAxis('day', balanced.histories.day.points)
    const start = day.points[0]!.timestampUtc
    for (const i of [0, 1, 47, 94, 95]) {
      expect(findHistorySlot(start + i * 900 + 899, day)).toBe(i)
    }
    expect(findHistorySlot(start, { range: 'day', points: [], tickKeys: [] })).toBe(-1)
    const one = { range: 'day' as const, points: day.points.slice(0, 1), tickKeys: [] }
    expect([findHistorySlot(start + 899, one), findHistorySlot(start + 900, one)]).toEqual([0, -1])
  })
})

describe('buildHistoryChartData', () => {
  const series = (scores: Record<number, number>, disabled = false) => {
    const points = dayPoints(scores)
    const data = buildHistoryChartData(points, buildHistoryAxis('day', points), disabled)
    const pick = (i: number) => [data[i]!.lowScore, data[i]!.mediumScore, data[i]!.highScore]
    return { data, pick }
  }

  it('colours each segment by the band of its two ends', () => {
    const { pick } = series({ 36: 0.8, 37: 1.3, 38: 0.5, 39: 1.4 })
    expect(pick(36)).toEqual([null, 0.8, null]) // mean 1.05: Medium
    expect(pick(37)).toEqual([1.3, 1.3, null]) // 1.3–0.5 is Low (0.9), so it sits in both
    expect(pick(38)).toEqual([0.5, null, null]) // 0.5–1.4 is Low (0.95)
    expect(pick(39)).toEqual([1.4, null, null])
  })

  it('draws no line for a lone score, which still carries its score', () => {
    const { data, pick } = series({ 36: 1, 37: 1, 38: 1, 39: 1, 52: 2.5 })
    expect(pick(52)).toEqual([null, null, null])
    expect(data[52]!.score).toBe(2.5)
    expect(pick(40)).toEqual([null, null, null])
    expect(data[0]!.tickLabel).toBe('12 AM')
  })

  it('has no score at all when disabled', () => {
    const { data } = series({ 36: 1, 37: 1 }, true)
    expect(data.every((p) => p.score === null && p.mediumScore === null)).toBe(true)
  })
})
