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
