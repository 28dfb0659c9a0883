import { todayChip, type TodayChipInput } from './todayChip'

const base: TodayChipInput = {
  accessibility: false,
  mode: 'active',
  readiness: 'readyWithData',
  scoreBand: null,
  presentationBand: 'Medium',
}

describe('todayChip', () => {
  it.each<[string, Partial<TodayChipInput>, string, string | null]>([
    ['access denied while paused', { accessibility: true, mode: 'paused' }, 'Access needed', null],
    ['paused', { mode: 'paused', readiness: 'permissionPaused' }, 'Paused', null],
    ['no active minutes', { mode: 'empty', readiness: 'noActiveMinutes' }, 'Waiting', null],
    [
      'low confidence with a score of 1.4',
      { readiness: 'lowConfidence', scoreBand: 'Medium' },
      'Low confidence',
      null,
    ],
    ['active with a score of 2.0', { scoreBand: 'High' }, 'High', 'High'],
    ['active without a score', {}, 'Medium', null],
    [
      'still learning',
      { mode: 'learning', readiness: 'baselineBuilding', presentationBand: 'Learning' },
      'Learning',
      null,
    ],
  ])('%s → %s', (_, patch, text, band) => {
    expect(todayChip({ ...base, ...patch })).toEqual({ text, band })
  })
})
