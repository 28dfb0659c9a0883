// Layout that only a browser decides, against the stand-in native side: every
// screen opens at its top, chart tick labels are drawn whole at the window's width
// and at the dashboard's least width, and the data inspector keeps still while its
// live table fills.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { snapshotWith } from '../../ui/src/inspector/testSnapshots'
import { launchBrowser, saveScreenshot, type BrowserSession } from './support/browser'
import {
  onboardedLifecycle,
  startStandIn,
  type StandIn,
  type StandInCommand,
} from './support/standin'

let browser: BrowserSession
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const scenarioKey = 'brimcast.dashboardScenarioId'

async function withPage(
  options: {
    width: number
    height?: number
    scenario?: string
    commands?: Record<string, StandInCommand>
  },
  body: (page: Page, standIn: StandIn) => Promise<void>,
) {
  const standIn = await startStandIn(
    {
      lifecycle: onboardedLifecycle,
      dashboard: {
        journeyDay: 20,
        gaugeLocked: false,
        gaugeState: 'active',
        confidence: 1,
      },
    },
    options.commands,
  )
  const page = await browser.context.newPage()
  try {
    await page.setViewportSize({
      width: options.width,
      height: options.height ?? 780,
    })
    if (options.scenario) {
      await page.addInitScript(
        ([key, id]) => localStorage.setItem(key!, id!),
        [scenarioKey, options.scenario],
      )
    }
    await page.goto(standIn.startUrl)
    await body(page, standIn)
  } finally {
    await page.close()
    await standIn.close()
  }
}

const go = (page: Page, entry: 'Dashboard' | 'Data Inspector' | 'Settings') =>
  page
    .getByRole('navigation', { name: 'Primary navigation' })
    .getByRole('button', { name: entry })
    .click()

const contentScroll = (page: Page) =>
  page.evaluate(() => {
    const main = document.querySelector('[data-frame="main"] main')!
    return { top: main.scrollTop, max: main.scrollHeight - main.clientHeight }
  })

const scrollContentToEnd = (page: Page) =>
  page.evaluate(() => {
    const main = document.querySelector('[data-frame="main"] main')!
    main.scrollTop = main.scrollHeight
    return main.scrollTop
  })

describe('screens open at their top', () => {
  it('after the previous screen was scrolled to its end, in both directions of every route', async () => {
    await withPage({ width: 1280, height: 640, scenario: 'day30-full-data' }, async (page) => {
      await page.locator('[data-card="drivers"]').waitFor({ timeout: 15_000 })
      const screens = [
        ['Settings', 'settings'],
        ['Dashboard', 'dashboard'],
        ['Data Inspector', 'raw-log'],
        ['Settings', 'settings'],
        ['Data Inspector', 'raw-log'],
        ['Dashboard', 'dashboard'],
      ] as const
      for (const [entry, screen] of screens) {
        expect(await scrollContentToEnd(page)).toBeGreaterThan(0)
        await go(page, entry)
        await page.locator(`[data-screen="${screen}"]`).waitFor()
        expect((await contentScroll(page)).top, `${entry} opened scrolled`).toBe(0)
      }
      // Settings shows its tab bar, in view under the header.
      await go(page, 'Settings')
      expect(await page.getByRole('tab', { name: 'Account' }).isVisible()).toBe(true)
      const tab = (await page.getByRole('tab', { name: 'Account' }).boundingBox())!
      const main = (await page.locator('[data-frame="main"] main').boundingBox())!
      expect(tab.y).toBeGreaterThanOrEqual(main.y)
      await saveScreenshot(page, 'screens-settings-at-top')
    })
  })
})

/** Each chart's X tick labels, and whether each lies whole inside its chart. */
const xTicks = (page: Page, charts: string) =>
  page.evaluate((selector) => {
    return Array.from(document.querySelectorAll(`${selector} svg.recharts-surface`)).map((svg) => {
      const box = svg.getBoundingClientRect()
      return Array.from(svg.querySelectorAll('.recharts-xAxis-tick-labels text')).map((t) => {
        const r = t.getBoundingClientRect()
        const whole = r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.width > 0
        return `${t.textContent}${whole ? '' : ' (cut)'}`
      })
    })
  }, charts)

describe('chart tick labels', () => {
  const day = ['12 AM', '6 AM', '12 PM', '6 PM', '12 AM']
  const expected = {
    Day: day,
    Week: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'],
    Month: ['Jun 1', 'Jun 8', 'Jun 15', 'Jun 22', 'Jun 29'],
  }
  // 960 is narrower than the dashboard's least width (60rem): its charts are at
  // their smallest and the window scrolls sideways.
  it.each([1280, 960])('are drawn whole in every range at a %ipx window', async (width) => {
    await withPage({ width, scenario: 'day14-balanced' }, async (page) => {
      await page.locator('[data-card="drivers"]').waitFor({ timeout: 15_000 })
      for (const range of ['Day', 'Week', 'Month'] as const) {
        await page.getByRole('button', { name: range, exact: true }).click()
        await expect.poll(() => xTicks(page, '[data-history-chart]')).toEqual([expected[range]])
        // The drivers' charts tick the same slots.
        await expect
          .poll(() => xTicks(page, '[data-card="drivers"]'))
          .toEqual([expected[range], expected[range], expected[range]])
      }
      await saveScreenshot(page, `screens-ticks-${width}`)
    })
  })

  it("are drawn whole in the popover's Today chart", async () => {
    await withPage({ width: 408, height: 368, scenario: 'day14-balanced' }, async (page) => {
      await page.goto(page.url().replace(/\/index\.html.*$/, '/index.html?trayPopover=today'))
      await page.locator('[data-screen="tray-popover"]').waitFor()
      await expect.poll(() => xTicks(page, '[data-screen="tray-popover"]')).toEqual([day])
      await saveScreenshot(page, 'screens-ticks-popover')
    })
  })
})

describe('data inspector', () => {
  // The buffer fills over the polls: nothing yet, a few events, then more than the
  // table shows.
  function growingSnapshots(): StandInCommand {
    const stages = [0, 1, 7, 30, 50, 120]
    let poll = 0
    return () =>
      snapshotWith({
        events: stages[Math.min(poll++, stages.length - 1)],
        minutes: 5,
        scores: 5,
      })
  }
  const place = (page: Page, text: string) =>
    page
      .getByText(text, { exact: true })
      .first()
      .boundingBox()
      .then((b) => b && Math.round(b.y))

  it.each([1280, 1000])(
    'keeps what lies below and beside the live table still while it fills (%ipx)',
    async (width) => {
      await withPage(
        {
          width,
          commands: { get_data_inspector_snapshot: growingSnapshots() },
        },
        async (page) => {
          await go(page, 'Data Inspector')
          await page.locator('[data-screen="raw-log"]').waitFor()
          const seen: Record<string, (number | null)[]> = {
            minutes: [],
            scores: [],
            about: [],
          }
          for (const count of [
            '0 shown',
            '1 shown',
            '7 shown',
            '30 shown',
            '50 shown',
            '50 of 120 shown',
          ]) {
            await expect
              .poll(() => page.getByTestId('live-count').textContent(), {
                timeout: 10_000,
              })
              .toBe(count)
            seen.minutes!.push(await place(page, 'Minute Features (5m)'))
            seen.scores!.push(await place(page, 'Cognitive Load (Live)'))
            seen.about!.push(await place(page, 'About this data'))
          }
          for (const [name, ys] of Object.entries(seen)) {
            expect(new Set(ys).size, `${name} moved: ${ys.join(', ')}`).toBe(1)
          }
          await saveScreenshot(page, `screens-inspector-${width}`)
        },
      )
    },
    60_000,
  )

  it('draws its tables at their least width with each time on one line', async () => {
    await withPage(
      {
        width: 1280,
        commands: {
          get_data_inspector_snapshot: () => snapshotWith({ events: 3, minutes: 5, scores: 5 }),
        },
      },
      async (page) => {
        await go(page, 'Data Inspector')
        await expect.poll(() => page.getByTestId('live-count').textContent()).toBe('3 shown')
        const tables = await page.evaluate(() => {
          const rem = parseFloat(getComputedStyle(document.documentElement).fontSize)
          return Array.from(
            document.querySelectorAll('[data-screen="raw-log"] table:not([aria-hidden])'),
          ).map((t) => {
            const row = t.querySelector('tbody tr')!
            const [time, next] = Array.from(row.querySelectorAll('td'))
            const line = parseFloat(getComputedStyle(time!).lineHeight)
            return {
              widthRem: Math.round(t.getBoundingClientRect().width / rem),
              timeLines: Math.round(
                (time!.getBoundingClientRect().height -
                  (next!.getBoundingClientRect().height - line)) /
                  line,
              ),
            }
          })
        })
        expect(tables.map((t) => t.timeLines)).toEqual([1, 1, 1])
        expect(tables[0]!.widthRem).toBeGreaterThanOrEqual(34)
        expect(tables[1]!.widthRem).toBeGreaterThanOrEqual(28)
        expect(tables[2]!.widthRem).toBeGreaterThanOrEqual(28)
      },
    )
  })
})

// Large text: WebKitGTK zooms the pages by the desktop's text scale, so at 1.5 the
// main window's least size (1280 × 640) leaves a page of 853 × 427 CSS pixels.
describe('at a large text scale', () => {
  const large = { width: 853, height: 427 }

  /** The controls of the screen that cannot be scrolled whole into the content region. */
  const unreachableControls = (page: Page, screen: string) =>
    page.evaluate((selector) => {
      const main = document.querySelector('[data-frame="main"] main')!
      const controls = document.querySelectorAll<HTMLElement>(
        `${selector} :is(button, input, select, textarea, a[href], [role="tab"])`,
      )
      const out: string[] = []
      for (const c of Array.from(controls)) {
        const before = c.getBoundingClientRect()
        if (before.width === 0 || before.height === 0) continue
        c.scrollIntoView({ block: 'nearest', inline: 'nearest' })
        const r = c.getBoundingClientRect()
        const area = main.getBoundingClientRect()
        const whole =
          r.top >= area.top - 0.5 &&
          r.bottom <= area.bottom + 0.5 &&
          r.left >= area.left - 0.5 &&
          r.right <= area.right + 0.5
        if (!whole) out.push(c.getAttribute('aria-label') || c.textContent?.trim() || c.tagName)
      }
      return out
    }, `[data-screen="${screen}"]`)

  it('brings every control of every screen into view by scrolling the content region', async () => {
    await withPage({ ...large, scenario: 'day30-full-data' }, async (page) => {
      await page.locator('[data-card="drivers"]').waitFor({ timeout: 15_000 })
      // The dashboard is wider than the page: the content region itself scrolls
      // sideways, its scroll bar along the window's foot rather than below the fold.
      const sideways = await page.evaluate(() => {
        const main = document.querySelector('[data-frame="main"] main')!
        return main.scrollWidth - main.clientWidth
      })
      expect(sideways, 'the content region does not scroll sideways').toBeGreaterThan(0)
      expect(await unreachableControls(page, 'dashboard')).toEqual([])
      await saveScreenshot(page, 'screens-large-text-dashboard')

      await go(page, 'Data Inspector')
      await page.locator('[data-screen="raw-log"]').waitFor()
      expect(await unreachableControls(page, 'raw-log')).toEqual([])

      await go(page, 'Settings')
      await page.locator('[data-screen="settings"]').waitFor()
      for (const tab of ['Account', 'About']) {
        await page.getByRole('tab', { name: tab }).click()
        expect(await unreachableControls(page, 'settings'), tab).toEqual([])
      }
      await saveScreenshot(page, 'screens-large-text-settings')
    })
  })

  it('keeps every entry of the sidebar in view', async () => {
    await withPage(large, async (page) => {
      const nav = page.getByRole('navigation', { name: 'Primary navigation' })
      await nav.waitFor()
      const cut = await page.evaluate(() => {
        const sidebar = document.querySelector('[data-frame="main"] > :first-child')!
        return Array.from(sidebar.querySelectorAll<HTMLElement>('button, a[href]'))
          .filter((b) => {
            const r = b.getBoundingClientRect()
            return r.bottom > window.innerHeight + 0.5 || r.top < -0.5
          })
          .map((b) => b.getAttribute('aria-label') || b.textContent?.trim() || b.tagName)
      })
      expect(cut).toEqual([])
    })
  })
})
