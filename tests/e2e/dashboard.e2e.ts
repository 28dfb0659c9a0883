// The dashboard of the real application on its loopback back end, in Chromium,
// with a store seeded as weeks of capture would have left it. The app runs on a
// private X server so that input access counts as granted and the capture tick
// stores a minute (and tells the page) every 60 s. The seeded suite runs with the
// app and the browser both in Pacific/Auckland, east of UTC with summer time.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { controlBoxes, movedControls } from './support/boxes'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import {
  launchBrowser,
  recordConsole,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'
import { baselinesSql, minutesSql, runSql, settingsSql, type SeedMinute } from './support/seed'
import { startXvfb, type XServer } from './support/xvfb'

const binary = findBinary()

async function start(zone: string, x: XServer): Promise<RunningApp> {
  if (!binary) throw new Error('brimcast binary not found: build the native side first')
  return startBrimcast(binary, [], { env: { TZ: zone, DISPLAY: x.display } })
}

async function openDashboard(browser: BrowserSession, app: RunningApp): Promise<Page> {
  const page = await browser.context.newPage()
  const lines = recordConsole(page)
  await page.goto(app.startUrl)
  await page
    .locator('[data-card="history"]')
    .waitFor({ timeout: 20_000 })
    .catch((e) => {
      throw new Error(`${String(e)}\npage console:\n${lines.join('\n')}\napp:\n${app.output()}`)
    })
  return page
}

const nowSeconds = () => Math.floor(Date.now() / 1000)

const timeLabel = (utc: number, timeZone: string) =>
  new Intl.DateTimeFormat('en-US', {
    timeZone,
    hour: 'numeric',
    minute: '2-digit',
    hour12: true,
  })
    .format(new Date(utc * 1000))
    .replace(/\u202f/g, ' ')

const localDate = (utc: number, timeZone: string) =>
  new Intl.DateTimeFormat('en-CA', { timeZone }).format(new Date(utc * 1000))

describe('dashboard of a fresh install (real binary)', () => {
  let x: XServer
  let app: RunningApp
  let browser: BrowserSession
  beforeAll(async () => {
    x = await startXvfb()
    app = await start('UTC', x)
    browser = await launchBrowser({ timezoneId: 'UTC' })
  })
  afterAll(async () => {
    await browser?.close()
    await app?.stop()
    await x?.stop()
  })

  it('counts the first day of the baseline after onboarding', async () => {
    await app.invoke('set_setting', {
      key: 'onboarding_complete',
      value: 'true',
    })
    const page = await openDashboard(browser, app)
    const panel = page.locator('[data-path-to-value]')
    await expect
      .poll(() => panel.locator('span').first().textContent())
      .toBe('Day 1 of 14 · timing only')
    expect(await page.getByText('Your first value is a personal baseline.').count()).toBe(1)
    expect(await page.locator('[data-gauge-knob]').count()).toBe(0)
    expect(await page.locator('[data-card="drivers"]').count()).toBe(0)
    await saveScreenshot(page, 'dashboard-fresh-install')
    await checkAccessibility(page, 'dashboard-fresh-install')
    await page.getByRole('button', { name: 'View what is stored' }).click()
    await page.locator('[data-screen="raw-log"]').waitFor({ state: 'attached' })
    await page.getByText('No saved minute summaries yet.').waitFor()
    await checkAccessibility(page, 'data-inspector-fresh-install')
    await page.close()
  })

  // The ci build's update host refuses connections, so the first check, half a
  // minute after the page starts (its clock is moved on to it), fails and brings
  // its banner into the place kept for it.
  it('moves no control when the update banner comes', async () => {
    const page = await browser.context.newPage()
    const lines = recordConsole(page)
    try {
      await page.clock.install()
      await page.goto(app.startUrl)
      await page.locator('[data-path-to-value]').waitFor({ timeout: 20_000 })
      expect(await page.getByTestId('update-banner').count()).toBe(0)
      const before = await controlBoxes(page)
      await page.clock.fastForward(31_000)
      await page.getByTestId('update-banner').waitFor({ timeout: 20_000 })
      expect(await page.getByTestId('update-banner-text').textContent()).toMatch(
        /^Update check failed\./,
      )
      const moved = movedControls(before, await controlBoxes(page))
      expect(moved, moved.join('; ')).toEqual([])
    } catch (e) {
      throw new Error(`${String(e)}\npage console:\n${lines.join('\n')}`)
    } finally {
      await page.close()
    }
  })
})

describe('dashboard of an unlocked store in Pacific/Auckland (real binary)', () => {
  const zone = 'Pacific/Auckland'
  let x: XServer
  let app: RunningApp
  let browser: BrowserSession
  let page: Page
  const now = nowSeconds()
  const minute = now - (now % 60)
  // The last 40 minutes up to three minutes ago are scored; one quarter hour of
  // them carries a lower load than the rest, so hovering it changes the gauge.
  const target = minute - 25 * 60
  const targetSlotStart = target - (target % 900)
  const onPastDay = localDate(target, zone) !== localDate(now, zone)
  const seeded: SeedMinute[] = Array.from({ length: 38 }, (_, i) => {
    const t = minute - (40 - i) * 60
    const inTarget = t >= targetSlotStart && t < targetSlotStart + 900
    return { minuteStartUtc: t, fuel: inTarget ? 70 : 30 }
  })

  // The gauge without a hover: today's latest minute (load 2), or on an earlier day
  // the mean of that day's minutes (1 in the target quarter hour, 2 elsewhere).
  const summaryScore = () => {
    if (!onPastDay) return '2'
    const day = seeded.filter((m) => localDate(m.minuteStartUtc, zone) === localDate(target, zone))
    const mean = day.reduce((sum, m) => sum + (m.fuel === 70 ? 1 : 2), 0) / day.length
    return String(Math.round(mean * 10) / 10)
  }

  beforeAll(async () => {
    x = await startXvfb()
    app = await start(zone, x)
    runSql(
      app.dataDir,
      [
        settingsSql(
          {
            onboarding_complete: 'true',
            installed_at_utc: String(now - 15 * 86_400),
          },
          now,
        ),
        baselinesSql(now),
        minutesSql(seeded, zone),
      ].join('\n'),
    )
    browser = await launchBrowser({ timezoneId: zone })
    page = await openDashboard(browser, app)
    await page.locator('[data-readiness="readyWithData"]').waitFor({ timeout: 20_000 })
    // The target quarter hour may belong to yesterday just after local midnight.
    if (onPastDay) await page.getByRole('button', { name: 'Previous period' }).click()
  })
  afterAll(async () => {
    await browser?.close()
    await app?.stop()
    await x?.stop()
  })

  it('shows the gauge with a knob and the drivers card', async () => {
    await page.locator('[data-gauge-knob]').waitFor({ timeout: 15_000 })
    expect(await page.locator('[data-readiness]').getAttribute('data-readiness')).toBe(
      'readyWithData',
    )
    const drivers = page.locator('[data-card="drivers"]')
    await drivers.waitFor()
    expect(await drivers.locator('[data-driver-row]').count()).toBe(3)
    // 5.0 % corrections against a typical 4.0 %: a quarter more, which raises the estimate.
    const correction = drivers.locator('[data-driver-row="correctionRate"]')
    // Exactly: the chart's summary for a screen reader says it too.
    expect(await correction.getByText('+25% vs typical', { exact: true }).count()).toBe(1)
    expect(await correction.locator('[data-impact]').textContent()).toBe('Raises estimate')
    expect(await page.locator('body').textContent()).not.toMatch(/NaN/)
    await saveScreenshot(page, 'dashboard-unlocked-auckland')
    await checkAccessibility(page, 'dashboard-unlocked-auckland')
  })

  it('shows the score of a hovered quarter hour and its time', async () => {
    // The plotting area, where the 96 quarter hours lie evenly from edge to edge.
    const plot = page.locator('[data-history-chart] .recharts-cartesian-grid')
    const box = (await plot.boundingBox())!
    // The quarter hour's index within the local day, read from its local time.
    const label = timeLabel(targetSlotStart, zone)
    const [h, m] = label.split(/[: ]/)
    const pm = label.endsWith('PM')
    const index = ((Number(h) % 12) + (pm ? 12 : 0)) * 4 + Number(m) / 15
    await page.mouse.move(box.x + (index / 95) * box.width, box.y + box.height / 2)
    const selection = page.locator('[data-history-selection]')
    await expect.poll(() => selection.textContent()).toBe(`Selected ${label}`)
    expect(await page.locator('[data-gauge-score]').textContent()).toBe('1')
    await saveScreenshot(page, 'dashboard-hover-slot')
    await page.mouse.move(5, 5)
    // Today shows its latest minute; an earlier day its average.
    await expect
      .poll(() => selection.textContent())
      .toMatch(onPastDay ? /^Daily average$/ : /^Last updated /)
    expect(await page.locator('[data-gauge-score]').textContent()).toBe(summaryScore())
  })

  it('redraws the card for a new stored minute when the dashboard event comes', async () => {
    // The newest minute has a low load; the capture tick stores its own minute
    // within 60 s and tells the page, which then reloads without a page reload.
    const fresh = minute - 2 * 60
    if (onPastDay) await page.getByRole('button', { name: 'Next period' }).click()
    runSql(app.dataDir, minutesSql([{ minuteStartUtc: fresh, fuel: 95 }], zone))
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1))
    await expect
      .poll(() => page.locator('[data-history-selection]').textContent(), {
        timeout: 120_000,
        interval: 1000,
      })
      .toBe(`Last updated ${timeLabel(fresh, zone)}`)
    expect(await page.locator('[data-gauge-score]').textContent()).toBe('0')
    expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(1)
  }, 150_000)
})
