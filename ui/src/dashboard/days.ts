// Selected-day helpers on "YYYY-MM-DD" texts. Today comes from the local calendar
// fields of the clock; all arithmetic is on calendar dates (never on milliseconds
// or UTC renderings), so a daylight-saving change or a zone far from UTC cannot
// move the day.
import type { HistoryRange } from './records'

export interface CalendarDate {
  year: number
  month: number // 1–12
  day: number
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

export function formatDay(d: CalendarDate): string {
  return `${pad(d.year, 4)}-${pad(d.month)}-${pad(d.day)}`
}

/** Today's local date. */
export function localDayKey(now: Date = new Date()): string {
  return formatDay({ year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() })
}

export function clampDayToToday(day: string, today: string = localDayKey()): string {
  return day > today ? today : day
}

/** A text that is not three non-zero numbers reads as 1970-01-01. */
export function parseDay(text: string): CalendarDate {
  const parts = text.split('-')
  const nums = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : NaN))
  if (nums.length !== 3 || nums.some((n) => !Number.isFinite(n) || n === 0)) {
    return { year: 1970, month: 1, day: 1 }
  }
  return { year: nums[0]!, month: nums[1]!, day: nums[2]! }
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate()
}

// Calendar arithmetic through the UTC calendar, which has no daylight-saving gaps.
function fromUtc(ms: number): CalendarDate {
  const d = new Date(ms)
  return { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() }
}

export function addDays(d: CalendarDate, n: number): CalendarDate {
  return fromUtc(Date.UTC(d.year, d.month - 1, d.day + n))
}

export function addMonths(d: CalendarDate, n: number): CalendarDate {
  const first = fromUtc(Date.UTC(d.year, d.month - 1 + n, 1))
  return { ...first, day: Math.min(d.day, daysInMonth(first.year, first.month)) }
}

export function shiftSelectedDay(
  day: string,
  range: HistoryRange,
  steps: number,
  today: string = localDayKey(),
): string {
  const d = parseDay(clampDayToToday(day, today))
  const moved =
    range === 'month' ? addMonths(d, steps) : addDays(d, range === 'week' ? 7 * steps : steps)
  return clampDayToToday(formatDay(moved), today)
}
