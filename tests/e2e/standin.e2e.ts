// The built UI in Chromium against a stand-in native side speaking the loopback
// contract, for states the real binary reaches only after onboarding.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import {
  launchBrowser,
  recordRequests,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'
import { checkResearchPopover, currentEntry } from './support/checks'
import { startStandIn, type StandIn } from './support/standin'

let browser: BrowserSession

beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

async function openMain(standIn: StandIn): Promise<Page> {
  const page = await browser.context.newPage()
  await page.goto(standIn.startUrl)
  await page.waitForFunction(() => document.querySelector('[data-frame]') !== null)
  return page
}

const onboarded = {
  onboardingComplete: true,
  accessibilityPermission: 'granted',
  trayState: 'active',
}

describe('main window frame (stand-in native side)', () => {
  it.each([
    ['active', { ...onboarded }, 'Capture active', 'Brimcast is learning from timing patterns.'],
    [
      'paused',
      { ...onboarded, trackingPaused: true },
      'Capture paused',
      'Brimcast is not collecting timing patterns right now.',
    ],
    [
      'denied',
      { ...onboarded, accessibilityPermission: 'denied', trackingPaused: true },
      'Access needed',
      'Keyboard timing is paused until access is restored.',
    ],
  ])('shows the %s pill with its detail', async (name, lifecycle, label, detail) => {
    const standIn = await startStandIn({ lifecycle })
    const page = await openMain(standIn)
    try {
      const pill = page.getByTestId('capture-status-pill')
      await expect.poll(() => pill.textContent()).toBe(label)
      expect(await page.getByText(detail).isVisible()).toBe(true)
      await saveScreenshot(page, `frame-pill-${name}`)
      // Narrow windows show the pill without its detail.
      await page.setViewportSize({ width: 700, height: 700 })
      expect(await page.getByText(detail).isVisible()).toBe(false)
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('routes on app://navigate and highlights the entry', async () => {
    const standIn = await startStandIn({ lifecycle: onboarded })
    const page = await openMain(standIn)
    try {
      await expect.poll(() => standIn.subscriberLabels()).toContain('main')
      await page.getByTestId('capture-status-pill').waitFor()
      expect(await currentEntry(page)).toBe('Dashboard')
      standIn.emit('app://navigate', { route: 'settings' }, 'main')
      await expect.poll(() => currentEntry(page)).toBe('Settings')
      expect(await page.locator('[data-screen="settings"]').count()).toBe(1)
      standIn.emit('app://navigate', { route: 'raw-log' }, 'main')
      standIn.emit('app://navigate', { route: 'dashboard' }, 'main')
      await expect.poll(() => currentEntry(page)).toBe('Dashboard')
      await page.getByRole('button', { name: 'Data Inspector' }).click()
      await expect.poll(() => page.locator('[data-screen="raw-log"]').count()).toBe(1)
      await page.getByRole('button', { name: 'Expand navigation' }).click()
      await page.getByRole('button', { name: 'Collapse navigation' }).waitFor()
      await page.waitForTimeout(300)
      await saveScreenshot(page, 'frame-sidebar-expanded')
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('shows the research preview popover on hover and on focus', async () => {
    const standIn = await startStandIn({ lifecycle: onboarded })
    const page = await openMain(standIn)
    try {
      await page.getByTestId('capture-status-pill').waitFor()
      await checkResearchPopover(page, (n) => saveScreenshot(page, `standin-${n}`))
      await page.getByRole('button', { name: 'Research Preview' }).hover()
      await page.getByRole('button', { name: 'Read the methodology →' }).click()
      await expect
        .poll(() => standIn.calls.find((c) => c.cmd === 'open_external_url')?.args.url)
        .toBe('https://brimcast.app/methodology/')
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('boots the tray popover page under its own label, without background work', async () => {
    const standIn = await startStandIn({ lifecycle: onboarded })
    const page = await browser.context.newPage()
    try {
      await page.goto(standIn.startUrl)
      await page.goto(`${standIn.origin}/index.html?trayPopover=today`)
      await page.locator('[data-screen="tray-popover"]').waitFor({ state: 'attached' })
      await expect.poll(() => standIn.subscriberLabels()).toContain('tray-popover')
      const popoverCalls = () =>
        standIn.calls.filter((c) => c.label === 'tray-popover').map((c) => c.cmd)
      // The boot's reads, in order, beside the popover view's own calls (its
      // switch setting, the Today card's data and pointer reports).
      const viewReads = [
        'get_cognitive_load_history',
        'get_dashboard_timeline',
        'tray_popover_mouse_entered',
        'tray_popover_mouse_left',
      ]
      const bootCalls = () => {
        const calls = popoverCalls().filter((c) => !viewReads.includes(c))
        calls.splice(calls.indexOf('get_settings'), 1)
        return calls
      }
      await expect
        .poll(bootCalls)
        .toEqual([
          'refresh_permissions',
          'get_lifecycle_state',
          'get_dashboard_state',
          'get_settings',
        ])
      // No focus re-sync, no permission poll, no update check in the popover page.
      const settled = bootCalls().length
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await page.waitForTimeout(500)
      expect(bootCalls()).toHaveLength(settled)
      expect(await page.locator('[data-frame]').count()).toBe(0)
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('loads every asset and the fonts from its own origin only', async () => {
    const standIn = await startStandIn({ lifecycle: onboarded })
    const page = await browser.context.newPage()
    const requests = recordRequests(page)
    try {
      await page.goto(standIn.startUrl)
      await page.getByTestId('capture-status-pill').waitFor()
      await page.evaluate(() => document.fonts.ready)
      expect(await page.evaluate(() => document.fonts.check('600 13px Geist'))).toBe(true)
      expect(await page.evaluate(() => document.fonts.check('600 11px "Geist Mono"'))).toBe(true)
      const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily)
      expect(family.startsWith('Geist')).toBe(true)
      const foreign = requests.filter((u) => !u.startsWith(standIn.origin))
      expect(foreign).toEqual([])
      expect(requests.some((u) => /\/assets\/geist-latin-\d00-normal-.*\.woff2$/.test(u))).toBe(
        true,
      )
    } finally {
      await page.close()
      await standIn.close()
    }
  })
})
