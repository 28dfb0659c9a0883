// The tray popover page in Chromium against the stand-in native side: the pointer
// reports' throttle under real mouse movement, the show-on-hover switch over odd
// stored values and a failed save, the Today card as one button, and hide-then-show
// when the hide is rejected.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { launchBrowser, saveScreenshot, type BrowserSession } from './support/browser'
import { startStandIn, type StandIn, type StandInCommand } from './support/standin'

let browser: BrowserSession

beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const popoverCommands: Record<string, StandInCommand> = {
  tray_popover_mouse_entered: () => null,
  tray_popover_mouse_left: () => null,
  hide_tray_popover: () => null,
  quit_brimcast: () => null,
  get_dashboard_timeline: () => ({ range: 'day', points: [] }),
}

async function openPopover(standIn: StandIn): Promise<Page> {
  const page = await browser.context.newPage()
  await page.setViewportSize({ width: 408, height: 368 })
  await page.goto(standIn.startUrl)
  await page.goto(`${standIn.origin}/index.html?trayPopover=today`)
  await page.locator('[data-screen="tray-popover"]').waitFor()
  return page
}

const count = (standIn: StandIn, cmd: string) => standIn.calls.filter((c) => c.cmd === cmd).length
const hoverBox = (page: Page) => page.getByRole('checkbox', { name: 'Show on hover' })

describe('tray popover page (stand-in native side)', () => {
  it('reports the pointer at most once per 120 ms, and a re-entry at once', async () => {
    const standIn = await startStandIn({}, popoverCommands)
    const page = await openPopover(standIn)
    try {
      await page.mouse.move(20, 20)
      await expect.poll(() => count(standIn, 'tray_popover_mouse_entered')).toBe(1)
      // Keep moving over the page for about a second.
      const before = count(standIn, 'tray_popover_mouse_entered')
      const started = Date.now()
      for (let i = 0; Date.now() - started < 1000; i++) {
        await page.mouse.move(20 + (i % 300), 20 + (i % 200))
      }
      const elapsed = Date.now() - started
      await new Promise((r) => setTimeout(r, 300))
      const reports = count(standIn, 'tray_popover_mouse_entered') - before
      expect(reports).toBeGreaterThan(0)
      expect(reports).toBeLessThanOrEqual(Math.floor(elapsed / 120) + 1)

      // Leave and come straight back: the entry is reported without waiting.
      const entered = count(standIn, 'tray_popover_mouse_entered')
      await page.dispatchEvent('[data-screen="tray-popover"]', 'mouseout', {
        relatedTarget: null,
      })
      await page.dispatchEvent('[data-screen="tray-popover"]', 'mouseover', {
        relatedTarget: null,
      })
      await expect.poll(() => count(standIn, 'tray_popover_mouse_left')).toBe(1)
      await expect.poll(() => count(standIn, 'tray_popover_mouse_entered')).toBe(entered + 1)
      await saveScreenshot(page, 'tray-popover-standin')
      await checkAccessibility(page, 'tray-popover-standin')
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('draws the day trend and the band chip for a scored day', async () => {
    const scores = [0.6, 0.9, 1.2, 1.6, 2.1, 2.4, 2.2, 1.7, 1.3]
    const standIn = await startStandIn(
      {
        lifecycle: { onboardingComplete: true, accessibilityPermission: 'granted' },
        dashboard: { journeyDay: 20, gaugeLocked: false, gaugeState: 'active', fuelValue: 3 },
      },
      {
        ...popoverCommands,
        get_cognitive_load_history: (a) => {
          const day = String(a.selectedDay)
          return {
            range: 'day',
            selectedDay: day,
            periodStartDay: day,
            periodEndDay: day,
            periodLabel: day,
            canGoBack: true,
            canGoForward: false,
            summary: { loadScore: 2.1, band: 'High', subLabel: '', evidenceLabel: '' },
            points: Array.from({ length: 96 }, (_, index) => ({
              key: `${day}-${index}`,
              index,
              timestampUtc: 1_781_000_000 + index * 900,
              localLabel: '',
              dateLabel: '',
              loadScore: index >= 36 && index < 36 + scores.length ? scores[index - 36] : null,
              band: null,
              evidenceLabel: '',
              tooltipTitle: '',
              tooltipContext: '',
              isFuture: false,
            })),
          }
        },
        get_dashboard_timeline: () => ({
          range: 'day',
          points: [{ minuteStartUtc: 1_781_032_400, localLabel: '', confidence: 0.9 }],
        }),
      },
    )
    const page = await openPopover(standIn)
    try {
      await page.getByRole('img', { name: 'Today load score trend' }).waitFor()
      expect(await page.getByTestId('today-chip').textContent()).toBe('High')
      expect(await page.locator('.recharts-line path').count()).toBeGreaterThan(0)
      await saveScreenshot(page, 'tray-popover-today-scored')
      await checkAccessibility(page, 'tray-popover-today-scored')
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it.each([
    ['absent', undefined, true],
    ['"no"', 'no', true],
    ['"false"', 'false', false],
  ])('shows the switch for a stored value %s', async (_, value, checked) => {
    const standIn = await startStandIn({}, popoverCommands)
    if (value !== undefined) standIn.state.settings['tray.show_on_hover'] = value
    const page = await openPopover(standIn)
    try {
      await expect.poll(() => count(standIn, 'get_settings')).toBeGreaterThan(1)
      await expect.poll(() => hoverBox(page).isChecked()).toBe(checked)
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('puts the switch back when the save fails', async () => {
    const standIn = await startStandIn(
      {},
      {
        ...popoverCommands,
        set_setting: () => {
          throw 'database is locked'
        },
      },
    )
    const page = await openPopover(standIn)
    try {
      await expect.poll(() => hoverBox(page).isChecked()).toBe(true)
      await hoverBox(page).click()
      await expect.poll(() => count(standIn, 'set_setting')).toBe(1)
      await expect.poll(() => hoverBox(page).isChecked()).toBe(true)
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('opens the dashboard from a press anywhere on the Today card and from its keys', async () => {
    const standIn = await startStandIn({}, popoverCommands)
    const page = await openPopover(standIn)
    const opened = () =>
      standIn.calls.filter((c) => c.cmd === 'show_main_window').map((c) => c.args.route)
    try {
      // The card's parts are drawn under the one button that covers it.
      for (const part of [
        page.getByRole('heading', { level: 1, name: 'Today' }),
        page.getByRole('img', { name: 'Today load gauge' }),
        page.getByTestId('today-trend-placeholder'),
      ]) {
        const before = opened().length
        const box = (await part.boundingBox())!
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
        await expect.poll(() => opened().length).toBe(before + 1)
      }
      const card = page.getByRole('button', { name: 'Open Brimcast dashboard to Today' })
      await card.focus()
      await page.keyboard.press('Enter')
      await expect.poll(() => opened().length).toBe(4)
      await page.keyboard.press('Space')
      await expect.poll(() => opened()).toEqual(Array(5).fill('dashboard'))
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('opens the main window after the hide settles, even when it is rejected', async () => {
    let release: () => void = () => {}
    const standIn = await startStandIn(
      {},
      {
        ...popoverCommands,
        hide_tray_popover: () =>
          new Promise((_, reject) => {
            release = () => reject('tray popover window not found')
          }),
      },
    )
    const page = await openPopover(standIn)
    try {
      await page.getByRole('button', { name: 'Settings' }).click()
      await expect.poll(() => count(standIn, 'hide_tray_popover')).toBe(1)
      expect(count(standIn, 'show_main_window')).toBe(0)
      release()
      await expect.poll(() => count(standIn, 'show_main_window')).toBe(1)
      const order = standIn.calls
        .map((c) => c.cmd)
        .filter((c) => c === 'hide_tray_popover' || c === 'show_main_window')
      expect(order).toEqual(['hide_tray_popover', 'show_main_window'])
      expect(standIn.calls.find((c) => c.cmd === 'show_main_window')!.args).toEqual({
        route: 'settings',
      })
    } finally {
      await page.close()
      await standIn.close()
    }
  })
})
