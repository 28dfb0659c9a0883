import { clampDayToToday, localDayKey, shiftSelectedDay } from './days'

describe('selected-day helpers', () => {
  it.each([
    // day, range, steps, today, expected
    ['2026-03-31', 'month', -1, '2026-06-13', '2026-02-28'],
    ['2028-03-31', 'month', -1, '2028-06-13', '2028-02-29'],
    ['2026-01-31', 'month', 1, '2026-06-13', '2026-02-28'],
    ['2026-01-15', 'month', -1, '2026-06-13', '2025-12-15'],
    ['2026-06-13', 'month', 1, '2026-06-13', '2026-06-13'], // never past today
    ['2026-06-13', 'week', 1, '2026-06-13', '2026-06-13'],
    ['2026-06-10', 'week', 1, '2026-06-13', '2026-06-13'],
    ['2026-03-03', 'week', -1, '2026-06-13', '2026-02-24'],
    ['2026-03-01', 'day', -1, '2026-06-13', '2026-02-28'],
    ['2026-12-31', 'day', 1, '2027-06-13', '2027-01-01'],
    ['2026-07-01', 'day', -1, '2026-06-13', '2026-06-12'], // a future day clamps first
    ['13/06/2026', 'day', 1, '2026-06-13', '1970-01-02'],
    ['2026-00-10', 'day', 0, '2026-06-13', '1970-01-01'],
  ] as const)('%s %s %i (today %s) is %s', (day, range, steps, today, expected) => {
    expect(shiftSelectedDay(day, range, steps, today)).toBe(expected)
  })

  it('keeps a past day and clamps a future one', () => {
    expect(clampDayToToday('2026-05-01', '2026-06-13')).toBe('2026-05-01')
    expect(clampDayToToday('2026-06-14', '2026-06-13')).toBe('2026-06-13')
  })

  describe('in a zone east of UTC across a daylight-saving change', () => {
    beforeAll(() => {
      vi.stubEnv('TZ', 'Pacific/Auckland')
    })
    afterAll(() => {
      vi.unstubAllEnvs()
    })

    it('takes today from the local calendar, not the UTC one', () => {
      // 2026-04-04 13:30 UTC is 02:30 on 5 April in Auckland, the night summer time ends.
      expect(localDayKey(new Date(Date.UTC(2026, 3, 4, 13, 30)))).toBe('2026-04-05')
      expect(localDayKey(new Date(Date.UTC(2026, 3, 5, 12, 0)))).toBe('2026-04-06')
    })

    it('steps over the 25-hour day one calendar day at a time', () => {
      expect(shiftSelectedDay('2026-04-06', 'day', -1, '2026-04-10')).toBe('2026-04-05')
      expect(shiftSelectedDay('2026-04-05', 'day', -1, '2026-04-10')).toBe('2026-04-04')
      expect(shiftSelectedDay('2026-04-04', 'day', 1, '2026-04-10')).toBe('2026-04-05')
      expect(shiftSelectedDay('2026-09-27', 'week', -1, '2026-10-10')).toBe('2026-09-20')
    })
  })
})
