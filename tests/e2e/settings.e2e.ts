// The settings screen against the real binary (loopback back end) in Debian's
// Chromium: both tabs, the version the shell reports, start at login against a
// blocked autostart folder, the update row against
// the ci build's update host (which refuses connections), and a declined
// withdrawal that sends nothing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { writeFileSync } from 'node:fs'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import {
  launchBrowser,
  recordRequests,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'

const binary = findBinary()

describe('settings screen against the real binary', () => {
  let app: RunningApp
  let browser: BrowserSession
  let page: Page
  let requests: string[]

  beforeAll(async () => {
    if (!binary) throw new Error('brimcast binary not found: build the native side first')
    app = await startBrimcast(binary)
    await app.invoke('set_setting', {
      key: 'onboarding_complete',
      value: 'true',
    })
    browser = await launchBrowser()
    page = await browser.context.newPage()
    requests = recordRequests(page)
    await page.goto(app.startUrl)
    await page
      .getByRole('navigation', { name: 'Primary navigation' })
      .getByRole('button', { name: 'Settings' })
      .click()
  })

  afterAll(async () => {
    await browser?.close()
    await app?.stop()
  })

  it('shows the Account tab first, with the device id of this install', async () => {
    const tab = page.getByRole('tab', { name: 'Account' })
    await tab.waitFor()
    expect(await tab.getAttribute('aria-selected')).toBe('true')
    const dashboard = (await app.invoke('get_dashboard_state')) as {
      deviceId: string
    }
    await page.getByText(dashboard.deviceId).waitFor()
    expect(await page.getByText('Stay in the loop').isVisible()).toBe(true)
    await saveScreenshot(page, 'real-settings-account')
    await checkAccessibility(page, 'real-settings-account')
  })

  it('puts the launch switch back with the error when the autostart folder is blocked', async () => {
    // A regular file where the autostart folder must be: the entry cannot be written.
    writeFileSync(path.join(app.home, 'config', 'autostart'), 'not a folder')
    const toggle = page.getByRole('switch', { name: 'Launch Brimcast on login' })
    expect(await toggle.getAttribute('aria-checked')).toBe('false')
    await toggle.click()
    const error = page.getByText(
      /^Could not update launch at login \(.+\)\. Open your desktop's Startup Applications settings and add Brimcast\.$/,
    )
    await error.waitFor()
    await expect.poll(() => toggle.getAttribute('aria-checked')).toBe('false')
    expect(await toggle.isEnabled()).toBe(true)
    const lifecycle = (await app.invoke('get_lifecycle_state')) as { launchOnLogin: boolean }
    expect(lifecycle.launchOnLogin).toBe(false)
    await saveScreenshot(page, 'real-settings-launch-error')
    await checkAccessibility(page, 'real-settings-launch-error')
  })

  it('sends nothing when the withdrawal is declined', async () => {
    const before = requests.length
    page.once('dialog', (d) => {
      expect(d.message()).toBe(
        'Delete all local data and withdraw from the server? This cannot be undone.',
      )
      void d.dismiss()
    })
    await page.getByRole('button', { name: 'Delete Everything' }).click()
    await expect
      .poll(() => page.getByRole('button', { name: 'Delete Everything' }).isEnabled())
      .toBe(true)
    const posted = requests.slice(before).filter((u) => u.endsWith('/ipc/invoke'))
    expect(posted).toEqual([])
  })

  it('shows the configured version on the About tab and an update check that fails cleanly', async () => {
    await page.getByRole('tab', { name: 'About' }).click()
    await page.getByText('v0.1.1 · Research Preview').waitFor()
    expect(await page.getByText('Brimcast version 0.1.1').isVisible()).toBe(true)
    await saveScreenshot(page, 'real-settings-about')
    await checkAccessibility(page, 'real-settings-about')

    // The ci build's update host refuses connections: the row shows the
    // updater's error and offers the check again.
    await page.getByRole('button', { name: 'Check' }).click()
    await expect
      .poll(async () => (await page.getByRole('button', { name: 'Check' }).isEnabled()) && 'done', {
        timeout: 40_000,
      })
      .toBe('done')
    const row = page.getByText('Brimcast version 0.1.1').locator('xpath=../..')
    const sub = await row.locator('.text-caption').first().textContent()
    expect(sub).not.toBe('Brimcast checks for updates quietly and asks before installing.')
    expect(sub?.length ?? 0).toBeGreaterThan(0)
    expect(requests.filter((u) => !u.startsWith(app.origin))).toEqual([])
  })
})
