// The onboarding flow and the tray popover page in Chromium against the stand-in
// native side, for states the real binary does not reach on its own: a permission
// that turns "granted" between two polls, slow answers that show the busy labels,
// and a hide that the native side rejects.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { launchBrowser, saveScreenshot, type BrowserSession } from './support/browser'
import { press } from './support/press'
import { startStandIn, type StandIn, type StandInCommand } from './support/standin'

let browser: BrowserSession

beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

/** An answer held back until the test releases it. */
function heldAnswer(value: unknown = null) {
  let release: () => void = () => {}
  const command: StandInCommand = () =>
    new Promise((resolve) => {
      release = () => resolve(value)
    })
  return { command, release: () => release() }
}

const lifecycleCommands: Record<string, StandInCommand> = {
  set_launch_on_login: (a, s) => {
    s.lifecycle.launchOnLogin = a.enabled === true
    return null
  },
  set_onboarding_complete: (_, s) => {
    if (s.lifecycle.accessibilityPermission !== 'granted') {
      throw 'Cannot complete onboarding until Accessibility is granted.'
    }
    s.lifecycle.onboardingComplete = true
    return null
  },
}

async function openPage(standIn: StandIn, width = 960, height = 720): Promise<Page> {
  const page = await browser.context.newPage()
  await page.setViewportSize({ width, height })
  await page.goto(standIn.startUrl)
  await page.locator('[data-screen="onboarding"]').waitFor()
  return page
}

const heading = (page: Page) => page.getByRole('heading', { level: 1 }).textContent()
const calls = (standIn: StandIn, cmd: string) => standIn.calls.filter((c) => c.cmd === cmd)

describe('onboarding (stand-in native side)', () => {
  it.each([
    [960, 720],
    [600, 720],
  ])('walks every stage at %i×%i px', async (width, height) => {
    const held = heldAnswer('denied')
    const standIn = await startStandIn(
      {},
      {
        ...lifecycleCommands,
        request_accessibility_permission: held.command,
        open_accessibility_settings: () => null,
      },
    )
    const page = await openPage(standIn, width, height)
    // Every state the walk shows is pictured and checked for accessibility.
    const shot = async (name: string) => {
      await saveScreenshot(page, `onboarding-${name}-${width}`)
      await checkAccessibility(page, `onboarding-${name}-${width}`)
    }
    try {
      const visual = page.locator('[data-onboarding-visual]')
      expect(await heading(page)).toBe('Brimcast is a cognitive load tracker.')
      expect(await visual.isVisible()).toBe(width >= 640)
      await shot('stage1')
      await press(page.getByRole('button', { name: 'Continue' }))
      expect(await heading(page)).toBe('Timing signals, not content.')
      await shot('stage2')
      await press(page.getByRole('button', { name: 'Makes sense' }))
      expect(await heading(page)).toBe('One system permission, one reason.')

      // "never": the request stays unanswered, so the row shows its busy label.
      const continueButton = page.getByRole('button', { name: 'Continue' })
      expect(await continueButton.isDisabled()).toBe(true)
      await shot('stage3-never')
      await press(page.getByRole('button', { name: 'Open Settings' }))
      const busy = page.getByRole('button', { name: 'Opening...' })
      await busy.waitFor()
      expect(await busy.isDisabled()).toBe(true)
      standIn.state.lifecycle.accessibilityPermission = 'denied'
      held.release()
      await page.getByText("We'll check again automatically.", { exact: false }).waitFor()
      await shot('stage3-denied')

      // Access turns on outside the app; the next 2 s poll finds it. A poll reads the
      // permission, then the lifecycle: the read that brings "granted" is a lifecycle
      // read made after the change (a poll under way may have read the permission before).
      const polls = calls(standIn, 'get_lifecycle_state').length
      standIn.state.lifecycle.accessibilityPermission = 'granted'
      await page.getByRole('button', { name: 'Granted' }).waitFor({ timeout: 10_000 })
      expect(calls(standIn, 'get_lifecycle_state').length).toBeGreaterThan(polls)
      expect(await page.getByText('Timing access is granted.').isVisible()).toBe(width >= 640)
      expect(await continueButton.isEnabled()).toBe(true)
      await shot('stage3-granted')
      await press(continueButton)

      expect(await heading(page)).toBe('Let Brimcast learn without being opened.')
      const open = page.getByRole('button', { name: 'Open dashboard' })
      expect(await open.isDisabled()).toBe(true)
      await shot('stage4')
      await press(page.getByRole('switch', { name: 'Start Brimcast when my computer starts' }))
      await expect.poll(() => open.isEnabled(), { timeout: 10_000 }).toBe(true)
      await shot('stage4-enabled')
      await press(open)
      await page.locator('[data-frame="main"]').waitFor()
      expect(calls(standIn, 'set_onboarding_complete').map((c) => c.args)).toEqual([
        { value: true },
      ])
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('reads "Checking..." when access arrives while a request is still out', async () => {
    const held = heldAnswer('granted')
    const standIn = await startStandIn(
      {},
      { ...lifecycleCommands, request_accessibility_permission: held.command },
    )
    const page = await openPage(standIn)
    try {
      await press(page.getByRole('button', { name: 'Continue' }))
      await press(page.getByRole('button', { name: 'Makes sense' }))
      await press(page.getByRole('button', { name: 'Open Settings' }))
      await page.getByRole('button', { name: 'Opening...' }).waitFor()
      standIn.state.lifecycle.accessibilityPermission = 'granted'
      const checking = page.getByRole('button', { name: 'Checking...' })
      await checking.waitFor({ timeout: 10_000 })
      expect(await checking.isDisabled()).toBe(true)
      held.release()
      await page.getByRole('button', { name: 'Granted' }).waitFor()
    } finally {
      await page.close()
      await standIn.close()
    }
  })
})
