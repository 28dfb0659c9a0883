// The tray popover page served as "tray-popover" by the real binary (loopback back
// end): the Today card shows no score while the baseline is being learned, the
// show-on-hover switch is stored and survives a restart, the menu routes the main
// page, and "Quit Brimcast" ends the process with exit code 0.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import { launchBrowser, saveScreenshot, type BrowserSession } from './support/browser'
import { currentEntry } from './support/checks'
import { minutesSql, runSql } from './support/seed'

const binary = findBinary()
let browser: BrowserSession
const running: RunningApp[] = []

async function start(home?: string): Promise<RunningApp> {
  if (!binary) throw new Error('brimcast binary not found: build the native side first')
  const app = await startBrimcast(binary, [], { home })
  running.push(app)
  return app
}

async function openMain(app: RunningApp): Promise<Page> {
  const page = await browser.context.newPage()
  await page.goto(app.startUrl)
  await page.locator('[data-frame="main"]').waitFor({ timeout: 15_000 })
  return page
}

async function openPopover(app: RunningApp): Promise<Page> {
  const page = await browser.context.newPage()
  await page.setViewportSize({ width: 408, height: 368 })
  await page.goto(`${app.origin}/index.html?trayPopover=today`)
  await page.getByTestId('today-chip').waitFor({ timeout: 15_000 })
  return page
}

const hoverBox = (page: Page) => page.getByRole('checkbox', { name: 'Show on hover' })

beforeAll(async () => {
  browser = await launchBrowser({ timezoneId: 'UTC' })
})
afterAll(async () => {
  await browser?.close()
  for (const app of running) await app.stop()
})

describe('tray popover page against the real binary', () => {
  it('shows no score on the Today card while the baseline is being learned', async () => {
    const app = await start()
    await app.invoke('set_setting', { key: 'onboarding_complete', value: 'true' })
    // Today's minutes as the pipeline scores them before any baseline exists: each
    // with the placeholder fuel 50, which reads as a load of 1.5 ("Medium").
    const now = Math.floor(Date.now() / 1000)
    const minute = now - (now % 60)
    const today = new Date(minute * 1000).toISOString().slice(0, 10)
    const minutes = Array.from({ length: 20 }, (_, i) => minute - i * 60)
      .filter((t) => new Date(t * 1000).toISOString().startsWith(today))
      .map((t) => ({ minuteStartUtc: t, fuel: 50, confidence: 0 }))
    runSql(app.dataDir, minutesSql(minutes, 'UTC'))
    const history = (await app.invoke('get_cognitive_load_history', {
      range: 'day',
      selectedDay: today,
    })) as { summary: { loadScore: number | null } }
    expect(history.summary.loadScore).toBe(1.5)

    const main = await openMain(app)
    const popover = await openPopover(app)
    const chip = popover.getByTestId('today-chip')
    await expect.poll(() => chip.textContent()).toBe('Learning')
    const gauge = popover.getByRole('img', { name: 'Today load gauge' })
    expect(await gauge.textContent()).toMatch(/^--/)
    expect(await popover.getByTestId('today-trend-placeholder').count()).toBe(1)
    await saveScreenshot(popover, 'tray-popover-learning')
    await checkAccessibility(popover, 'tray-popover-learning')
    await main.close()
    await popover.close()
    await app.stop()
  })

  it('stores the switch, routes the main page and quits with 0', async () => {
    const app = await start()
    await app.invoke('set_setting', { key: 'onboarding_complete', value: 'true' })
    const main = await openMain(app)
    const popover = await openPopover(app)
    await saveScreenshot(popover, 'tray-popover')
    await checkAccessibility(popover, 'tray-popover')

    await expect.poll(() => hoverBox(popover).isChecked()).toBe(true)
    await hoverBox(popover).click()
    await expect
      .poll(
        async () =>
          ((await app.invoke('get_settings')) as Record<string, string>)['tray.show_on_hover'],
      )
      .toBe('false')

    await popover.getByRole('button', { name: 'Settings' }).click()
    await expect.poll(() => currentEntry(main), { timeout: 10_000 }).toBe('Settings')
    await popover.getByRole('button', { name: 'Open dashboard' }).click()
    await expect.poll(() => currentEntry(main), { timeout: 10_000 }).toBe('Dashboard')
    await main.close()
    await popover.close()

    await app.stop({ keepHome: true })
    const again = await start(app.home)
    const main2 = await openMain(again)
    const popover2 = await openPopover(again)
    await expect.poll(() => hoverBox(popover2).isChecked()).toBe(false)
    await main2.close()

    await popover2.getByRole('button', { name: 'Quit Brimcast' }).click()
    expect(await again.exited).toBe(0)
    await popover2.close()
  })
})
