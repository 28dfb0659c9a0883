// Writes scored minutes, baselines and settings straight into a running app's
// store with Debian's sqlite3 tool, as the capture tick and the pipeline would
// have left them.
import { execFileSync } from 'node:child_process'
import path from 'node:path'

export interface SeedMinute {
  /** UTC epoch seconds of the minute's start (a multiple of 60). */
  minuteStartUtc: number
  /** Fuel 0–100; the load score follows from its 7-point level. */
  fuel: number
  confidence?: number
  backspaceRate?: number
  medianIkiUs?: number
  cvIki?: number
}

export function runSql(dataDir: string, sql: string): void {
  execFileSync('sqlite3', ['-bail', path.join(dataDir, 'brimcast.db')], {
    input: `PRAGMA busy_timeout = 5000;\nBEGIN IMMEDIATE;\n${sql}\nCOMMIT;\n`,
  })
}

const quote = (v: string) => `'${v.replace(/'/g, "''")}'`

export function settingsSql(values: Record<string, string>, now: number): string {
  return Object.entries(values)
    .map(
      ([k, v]) =>
        `INSERT INTO settings(key, value, updated_at_utc) VALUES (${quote(k)}, ${quote(v)}, ${now}) ` +
        `ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at_utc = excluded.updated_at_utc;`,
    )
    .join('\n')
}

/** Local hour and weekday (0 = Monday) of an instant in the given zone. */
function localParts(utc: number, timeZone: string) {
  const parts = new Intl.DateTimeFormat('en-GB', {
    timeZone,
    hour: 'numeric',
    hourCycle: 'h23',
    weekday: 'short',
  }).formatToParts(new Date(utc * 1000))
  const hour = Number(parts.find((p) => p.type === 'hour')!.value)
  const weekday = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].indexOf(
    parts.find((p) => p.type === 'weekday')!.value,
  )
  return { hour, weekday }
}

/** Offset of the zone from UTC at an instant, in minutes. */
export function offsetMinutes(utc: number, timeZone: string): number {
  const d = new Date(utc * 1000)
  const asLocal = new Date(d.toLocaleString('en-US', { timeZone }))
  const asUtc = new Date(d.toLocaleString('en-US', { timeZone: 'UTC' }))
  return Math.round((asLocal.getTime() - asUtc.getTime()) / 60_000)
}

export function minutesSql(minutes: SeedMinute[], timeZone: string): string {
  return minutes
    .map((m) => {
      const { hour, weekday } = localParts(m.minuteStartUtc, timeZone)
      const offset = offsetMinutes(m.minuteStartUtc, timeZone)
      return [
        `INSERT INTO features(id, minute_start_utc, hour_of_day, day_of_week, utc_offset_minutes, active, ` +
          `backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio) VALUES ` +
          `('seed-${m.minuteStartUtc}', ${m.minuteStartUtc}, ${hour}, ${weekday}, ${offset}, 1, ` +
          `${m.backspaceRate ?? 0.05}, ${m.medianIkiUs ?? 240000}, ${m.cvIki ?? 0.5}, 2.0, 0.1, 0.2);`,
        `INSERT INTO composite(minute_start_utc, composite_z, composite_z_global, confidence, fuel_raw, ` +
          `fuel_smoothed) VALUES (${m.minuteStartUtc}, 0.5, 0.5, ${m.confidence ?? 1}, ${m.fuel}, ${m.fuel});`,
      ].join('\n')
    })
    .join('\n')
}

/** Hourly baselines of the three scored keyboard features, the same for every hour. */
export function baselinesSql(now: number): string {
  const rows: string[] = []
  for (const [name, median] of [
    ['backspace_rate', 0.04],
    ['cv_iki', 0.45],
    ['median_iki', 250000],
  ] as const) {
    for (let hour = 0; hour < 24; hour++) {
      rows.push(
        `INSERT OR REPLACE INTO baseline(feature_name, hour_of_day, n_samples, median, mad, sigma_robust, ` +
          `computed_at) VALUES ('${name}', ${hour}, 500, ${median}, ${median / 5}, ${median / 4}, ${now});`,
      )
    }
  }
  return rows.join('\n')
}
