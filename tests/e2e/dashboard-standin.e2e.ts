// The dashboard in Chromium against the stand-in native side, for states that are
// hard to reach with the real binary: banner priorities, a failing "Resume", a slow
// reply overtaken by a newer one, and a demo scenario followed by a second window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { launchBrowser, saveScreenshot, type BrowserSession } from './support/browser'
import { emptyHistory, startStandIn, type StandIn, type StandInCommand } from './support/standin'

let browser: BrowserSession
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

const onboarded = {
  onboardingComplete: true,
  accessibilityPermission: 'granted',
  trayState: 'active',
}

async function withDashboard(
  lifecycle: Record<string, unknown>,
  extra: Record<string, StandInCommand>,
  body: (page: Page, standIn: StandIn) => Promise<void>,
) {
  // The baseline is ready, so the card is live unless a banner pauses it.
  const dashboard = {
    journeyDay: 20,
    gaugeLocked: false,
    gaugeState: 'active',
    confidence: 1,
    syncStatus: lifecycle.syncStatus ?? 'ok',
  }
  const standIn = await startStandIn(
    { lifecycle: { ...onboarded, ...lifecycle }, dashboard },
    extra,
  )
  const page = await browser.context.newPage()
  try {
    await page.goto(standIn.startUrl)
    await page.locator('[data-card="history"]').waitFor({ timeout: 15_000 })
    await body(page, standIn)
  } finally {
    await page.close()
    await standIn.close()
  }
}

const banner = (page: Page) =>
  page.evaluate(() => {
    const el = document.querySelector('[data-banner]')
    if (!el) return null
    return {
      variant: el.getAttribute('data-banner'),
      text: el.querySelector('p')?.textContent,
      action: el.querySelector('button')?.textContent ?? null,
    }
  })

describe('dashboard (stand-in native side)', () => {
  it.each([
    [
      'access lost wins over a pause and a failing sync',
      {
        accessibilityPermission: 'denied',
        trackingPaused: true,
        syncStatus: 'failing',
      },
      {
        variant: 'alert',
        text: "Brimcast can't read your keyboard. Tracking is paused. Re-grant accessibility access to continue.",
        action: 'Open Settings',
      },
    ],
    [
      'a pause wins over a failing sync',
      { trackingPaused: true, syncStatus: 'failing' },
      {
        variant: 'warn',
        text: 'Tracking is paused. Resume when you want Brimcast to keep learning from private timing patterns.',
        action: 'Resume',
      },
    ],
    [
      'a failing sync has no button',
      { syncStatus: 'failing' },
      {
        variant: 'warn',
        text: 'Sync paused. Retrying. Your data is safe locally.',
        action: null,
      },
    ],
    ['nothing to say shows no banner', {}, null],
  ])('%s', async (_name, lifecycle, expected) => {
    await withDashboard(lifecycle, {}, async (page) => {
      await expect.poll(() => banner(page)).toEqual(expected)
      if (expected?.variant === 'alert') {
        // Lost access pauses the dashboard with the permission story and no drivers.
        expect(await page.locator('[data-readiness]').getAttribute('data-readiness')).toBe(
          'permissionPaused',
        )
        expect(
          await page.getByText('Restore timing access before Brimcast can learn.').count(),
        ).toBe(1)
        expect(await page.getByRole('button', { name: 'Day' }).isDisabled()).toBe(true)
        expect(await page.locator('[data-card="drivers"]').count()).toBe(0)
        await saveScreenshot(page, 'dashboard-banner-access')
        await checkAccessibility(page, 'dashboard-banner-access')
      }
    })
  })

  it('"Resume" resumes tracking and removes the banner', async () => {
    await withDashboard({ trackingPaused: true }, {}, async (page, standIn) => {
      await page.getByRole('button', { name: 'Resume' }).click()
      await expect.poll(() => banner(page)).toBeNull()
      expect(
        standIn.calls.filter((c) => c.cmd === 'set_tracking_paused').map((c) => c.args),
      ).toEqual([{ paused: false }])
    })
  })

  it.each([
    ['stored before failing', false, null],
    ['not stored', true, 'Resume'],
  ])('a failing "Resume" re-reads the stored state (%s)', async (_name, stillPaused, action) => {
    const lines: string[] = []
    await withDashboard(
      { trackingPaused: true },
      {
        set_tracking_paused: () => {
          throw new Error('autostart file could not be written')
        },
      },
      async (page, standIn) => {
        page.on('console', (m) => lines.push(m.text()))
        standIn.state.lifecycle.trackingPaused = stillPaused
        const before = standIn.calls.filter((c) => c.cmd === 'get_lifecycle_state').length
        await page.getByRole('button', { name: 'Resume' }).click()
        await expect
          .poll(() => standIn.calls.filter((c) => c.cmd === 'get_lifecycle_state').length)
          .toBe(before + 1)
        await expect.poll(() => banner(page).then((b) => b?.action ?? null)).toBe(action)
        expect(lines.some((l) => l.startsWith('set_tracking_paused'))).toBe(true)
      },
    )
  })

  it('drops a slow month reply that a day reply overtook', async () => {
    let releaseMonth: () => void = () => {}
    const monthHeld = new Promise<void>((r) => (releaseMonth = r))
    await withDashboard(
      {},
      {
        get_cognitive_load_history: async (a) => {
          if (a.range === 'month') {
            await monthHeld
            return {
              ...emptyHistory('month', a.selectedDay),
              periodLabel: 'Late month',
            }
          }
          return {
            ...emptyHistory(a.range, a.selectedDay),
            periodLabel: `Live ${a.range}`,
          }
        },
      },
      async (page, standIn) => {
        const label = () => page.locator('[data-period-label]').textContent()
        await expect.poll(label).toBe('Live day')
        await page.getByRole('button', { name: 'Month' }).click()
        await expect
          .poll(() =>
            standIn.calls.some(
              (c) => c.cmd === 'get_cognitive_load_history' && c.args.range === 'month',
            ),
          )
          .toBe(true)
        await page.getByRole('button', { name: 'Day' }).click()
        await expect.poll(label).toBe('Live day')
        releaseMonth()
        await page.waitForTimeout(500)
        expect(await label()).toBe('Live day')
        expect(await page.getByRole('button', { name: 'Day' }).getAttribute('aria-pressed')).toBe(
          'true',
        )
      },
    )
  })

  it('opens the scenarios on Ctrl+Shift+D, even from a text field, and every window follows', async () => {
    await withDashboard({}, {}, async (page, standIn) => {
      const other = await browser.context.newPage()
      try {
        await other.goto(`${standIn.origin}/index.html`)
        await other.locator('[data-card="history"]').waitFor({ timeout: 15_000 })
        await page.evaluate(() => {
          const input = document.createElement('input')
          input.id = 'probe'
          document.body.append(input)
          input.focus()
        })
        await page.keyboard.press('Control+Shift+D')
        const dialog = page.getByRole('dialog', {
          name: 'Dashboard scenarios',
        })
        await dialog.waitFor()
        expect(await page.locator('#probe').inputValue()).toBe('')
        expect(
          await dialog.getByRole('button', { name: 'Live data' }).getAttribute('aria-pressed'),
        ).toBe('true')
        await saveScreenshot(page, 'dashboard-scenarios-dialog')
        await checkAccessibility(page, 'dashboard-scenarios-dialog')
        await dialog.getByRole('button', { name: 'Tracking paused' }).click()
        await dialog.waitFor({ state: 'detached' })
        for (const p of [page, other]) {
          await expect.poll(() => banner(p).then((b) => b?.variant ?? null)).toBe('warn')
          // Scenario banners carry no buttons: nothing real may be changed from demo data.
          expect(await banner(p).then((b) => b?.action)).toBeNull()
        }
        expect(standIn.calls.some((c) => c.cmd === 'set_tracking_paused')).toBe(false)
        await page.keyboard.press('Control+Shift+D')
        await page.getByRole('dialog').getByRole('button', { name: 'Live data' }).click()
        for (const p of [page, other]) await expect.poll(() => banner(p)).toBeNull()
        expect(
          await page.evaluate(() => localStorage.getItem('brimcast.dashboardScenarioId')),
        ).toBeNull()
      } finally {
        await other.close()
      }
    })
  })
})
