// The onboarding flow against the real binary (loopback back end) with DISPLAY on
// a private Xvfb, so input access is real: granted when the X server offers RECORD,
// missing when it was started without it. Start at login writes the real XDG
// autostart file in the app's isolated folders.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import {
  launchBrowser,
  recordConsole,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'
import { press, pressable } from './support/press'
import { startXvfb, type XServer } from './support/xvfb'

const binary = findBinary()
const autostartEntry = (app: RunningApp) =>
  path.join(app.home, 'config', 'autostart', 'com.brimcast.desktop.desktop')

let browser: BrowserSession
const running: RunningApp[] = []
const servers: XServer[] = []

async function startOn(xserver: XServer, home?: string): Promise<RunningApp> {
  if (!binary) throw new Error('brimcast binary not found: build the native side first')
  const app = await startBrimcast(binary, [], { env: { DISPLAY: xserver.display }, home })
  running.push(app)
  return app
}

async function xvfb(extraArgs: string[] = []): Promise<XServer> {
  const server = await startXvfb(extraArgs)
  servers.push(server)
  return server
}

async function openMain(app: RunningApp): Promise<{ page: Page; console: string[] }> {
  const page = await browser.context.newPage()
  const console = recordConsole(page)
  await page.setViewportSize({ width: 960, height: 720 })
  await page.goto(app.startUrl)
  await page.waitForFunction(() => document.querySelector('[data-frame]') !== null)
  return { page, console }
}

/** Clicks through stages 1 and 2 to the permission stage. */
async function toStage3(page: Page) {
  await press(page.getByRole('button', { name: 'Continue' }))
  await press(page.getByRole('button', { name: 'Makes sense' }))
  await page.getByRole('heading', { name: 'One system permission, one reason.' }).waitFor()
}

const startSwitch = (page: Page) =>
  page.getByRole('switch', { name: 'Start Brimcast when my computer starts' })

beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
  for (const app of running) await app.stop()
  for (const server of servers) await server.stop()
})

describe('onboarding against the real binary', () => {
  it('runs from stage 1 to the dashboard, and a restart opens on the dashboard', async () => {
    const x = await xvfb()
    const app = await startOn(x)
    const { page, console } = await openMain(app)
    try {
      await page.locator('[data-screen="onboarding"]').waitFor()
      await toStage3(page)
      // The X server offers RECORD: access reads granted from the first refresh.
      await page.getByRole('button', { name: 'Granted' }).waitFor({ timeout: 15_000 })
      await saveScreenshot(page, 'real-onboarding-stage3-granted')
      await checkAccessibility(page, 'real-onboarding-stage3-granted')
      await press(page.getByRole('button', { name: 'Continue' }))

      const open = page.getByRole('button', { name: 'Open dashboard' })
      expect(await open.isDisabled()).toBe(true)
      await press(startSwitch(page))
      await expect.poll(() => open.isEnabled(), { timeout: 15_000 }).toBe(true)
      expect(existsSync(autostartEntry(app))).toBe(true)
      await saveScreenshot(page, 'real-onboarding-stage4-enabled')
      await checkAccessibility(page, 'real-onboarding-stage4-enabled')
      await press(open)
      await page.locator('[data-frame="main"]').waitFor({ timeout: 15_000 })
      const settings = (await app.invoke('get_settings')) as Record<string, string>
      expect(settings).toMatchObject({ onboarding_complete: 'true', launch_on_login: 'true' })
    } catch (e) {
      throw new Error(`${String(e)}\npage console:\n${console.join('\n')}\n${app.output()}`)
    } finally {
      await page.close()
    }

    await app.stop({ keepHome: true })
    const again = await startOn(x, app.home)
    const second = await openMain(again)
    try {
      await second.page.locator('[data-frame="main"]').waitFor({ timeout: 15_000 })
      expect(await second.page.locator('[data-screen="onboarding"]').count()).toBe(0)
      // Silent: the main window stays hidden on an onboarded start.
      expect(again.output()).toContain('startup_mode=silent')
      expect(existsSync(autostartEntry(again))).toBe(true)
    } finally {
      await second.page.close()
    }
  })

  // A double click where a stage's button and the next stage's button overlap: its
  // second click lands on the next button, which must not take it. The boxes are
  // measured on a first walk through the stages (a reload starts again at stage 1).
  // Start at login is on beforehand, so that each next button would act on it.
  it('advances one stage on a double click of each stage button', async () => {
    const x = await xvfb()
    const app = await startOn(x)
    await app.invoke('set_launch_on_login', { enabled: true })
    const { page, console } = await openMain(app)
    const flow = page.locator('[data-screen="onboarding"]')
    const steps = [
      { name: 'Continue', heading: 'Brimcast is a cognitive load tracker.' },
      { name: 'Makes sense', heading: 'Timing signals, not content.' },
      { name: 'Continue', heading: 'One system permission, one reason.' },
      { name: 'Open dashboard', heading: 'Let Brimcast learn without being opened.' },
    ]
    const buttonOf = (i: number) => page.getByRole('button', { name: steps[i]!.name, exact: true })
    // Stage 3's button takes presses once access reads granted.
    const ready = async (i: number) => {
      if (i === 2) await page.getByRole('button', { name: 'Granted' }).waitFor()
      await expect.poll(() => buttonOf(i).isEnabled(), { timeout: 15_000 }).toBe(true)
      await pressable(buttonOf(i))
    }
    try {
      const boxes = []
      for (let i = 0; i < steps.length; i++) {
        await ready(i)
        boxes.push((await buttonOf(i).boundingBox())!)
        if (i < steps.length - 1) await press(buttonOf(i))
      }
      await page.reload()
      for (let i = 0; i < steps.length - 1; i++) {
        const [a, b] = [boxes[i]!, boxes[i + 1]!]
        const top = Math.max(a.y, b.y)
        const bottom = Math.min(a.y + a.height, b.y + b.height)
        expect(bottom - top, `stage ${i + 1} and ${i + 2} buttons overlap`).toBeGreaterThan(2)
        await ready(i)
        expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe(steps[i]!.heading)
        await page.mouse.dblclick(a.x + a.width / 2, (top + bottom) / 2)
        expect(await flow.getAttribute('data-stage')).toBe(String(i + 2))
        expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe(
          steps[i + 1]!.heading,
        )
      }
      // The last one completes onboarding once.
      await ready(3)
      await buttonOf(3).dblclick()
      await page.locator('[data-frame="main"]').waitFor({ timeout: 15_000 })
      const settings = (await app.invoke('get_settings')) as Record<string, string>
      expect(settings.onboarding_complete).toBe('true')
    } catch (e) {
      throw new Error(`${String(e)}\npage console:\n${console.join('\n')}\n${app.output()}`)
    } finally {
      await page.close()
    }
  })

  it('keeps Continue disabled with the retry text on an X server without RECORD', async () => {
    const x = await xvfb(['-extension', 'RECORD'])
    const app = await startOn(x)
    const { page } = await openMain(app)
    try {
      await page.locator('[data-screen="onboarding"]').waitFor()
      await toStage3(page)
      await press(page.getByRole('button', { name: 'Open Settings' }))
      await page
        .getByText("enable the X server's RECORD extension", { exact: false })
        .waitFor({ timeout: 15_000 })
      expect(
        await page.locator('[data-permission-state]').getAttribute('data-permission-state'),
      ).toBe('denied')
      expect(await page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true)
      await saveScreenshot(page, 'real-onboarding-stage3-no-record')
      await checkAccessibility(page, 'real-onboarding-stage3-no-record')
    } finally {
      await page.close()
    }
  })

  it('shows the start-at-login error when the autostart folder is blocked by a file', async () => {
    const x = await xvfb()
    if (!binary) throw new Error('brimcast binary not found: build the native side first')
    const app = await startOn(x)
    // A regular file where the autostart folder must be: enabling cannot write there.
    const config = path.join(app.home, 'config')
    mkdirSync(config, { recursive: true })
    writeFileSync(path.join(config, 'autostart'), 'not a folder')
    const { page } = await openMain(app)
    try {
      await page.locator('[data-screen="onboarding"]').waitFor()
      await toStage3(page)
      await page.getByRole('button', { name: 'Granted' }).waitFor({ timeout: 15_000 })
      await press(page.getByRole('button', { name: 'Continue' }))
      await press(startSwitch(page))
      await page
        .getByText('Brimcast could not add itself to your startup applications.', { exact: false })
        .waitFor({ timeout: 15_000 })
      expect(await page.getByRole('button', { name: 'Open dashboard' }).isDisabled()).toBe(true)
      expect(await startSwitch(page).getAttribute('data-state')).toBe('unchecked')
      const settings = (await app.invoke('get_settings')) as Record<string, string>
      expect(settings.launch_on_login).toBe('false')
      await saveScreenshot(page, 'real-onboarding-stage4-blocked')
      await checkAccessibility(page, 'real-onboarding-stage4-blocked')
    } finally {
      await page.close()
    }
  })
})
