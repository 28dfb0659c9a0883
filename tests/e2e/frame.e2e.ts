// The real application on its loopback back end, in an isolated set of folders,
// driven in Debian's Chromium: the frame, the capture pill of a fresh install,
// the research preview note and routing by "app://navigate".
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import {
  launchBrowser,
  recordConsole,
  recordRequests,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'
import { checkResearchPopover, currentEntry } from './support/checks'
import { fillableCommands, startFillInProxy, type FillInProxy } from './support/fillin'

const binary = findBinary()
const consoles = new WeakMap<Page, string[]>()
const consoleOf = (page: Page) => consoles.get(page) ?? []
async function newPage(browser: BrowserSession): Promise<Page> {
  const page = await browser.context.newPage()
  consoles.set(page, recordConsole(page))
  return page
}
const bootCommands = [
  'refresh_permissions',
  'get_lifecycle_state',
  'get_dashboard_state',
  'get_settings',
]

async function missingCommands(app: RunningApp, names: string[]): Promise<string[]> {
  const missing: string[] = []
  for (const cmd of names) {
    try {
      await app.invoke(cmd)
    } catch (e) {
      if (String(e).includes(`Command ${cmd} not found`)) missing.push(cmd)
    }
  }
  return missing
}

async function startApp(): Promise<RunningApp> {
  if (!binary) {
    throw new Error(
      'brimcast binary not found (build/ci/src/brimcast, build/dev/src/brimcast or $BRIMCAST_BIN): build the native side first',
    )
  }
  return startBrimcast(binary)
}

// The checks that need a page whose boot finished (main frame after onboarding).
async function checkAccessNeeded(app: RunningApp, page: Page, url: string, shot: string) {
  await app.invoke('set_setting', { key: 'onboarding_complete', value: 'true' })
  await page.goto(url)
  const pill = page.getByTestId('capture-status-pill')
  await pill.waitFor({ timeout: 15_000 }).catch((e) => {
    throw new Error(`${String(e)}\npage console:\n${consoleOf(page).join('\n')}`)
  })
  expect(await pill.textContent()).toBe('Access needed')
  expect(await pill.getAttribute('data-kind')).toBe('permission')
  expect(await currentEntry(page)).toBe('Dashboard')
  await saveScreenshot(page, shot)
}

async function checkNavigate(app: RunningApp, page: Page, shot: string) {
  await app.invoke('show_main_window', { route: 'settings' })
  await expect.poll(() => currentEntry(page), { timeout: 10_000 }).toBe('Settings')
  expect(await page.locator('[data-screen="settings"]').count()).toBe(1)
  await app.invoke('show_main_window', { route: 'raw-log' })
  await app.invoke('show_main_window', { route: 'dashboard' })
  await expect.poll(() => currentEntry(page), { timeout: 10_000 }).toBe('Dashboard')
  await saveScreenshot(page, shot)
}

describe('main window against the real binary (loopback back end)', () => {
  let app: RunningApp
  let browser: BrowserSession
  let page: Page
  let requests: string[]
  // Until every command the boot needs is in the binary, the tests that need a
  // finished boot skip here; the suite below runs them with fill-ins instead.
  let missing: string[] = []

  beforeAll(async () => {
    app = await startApp()
    browser = await launchBrowser()
    page = await newPage(browser)
    requests = recordRequests(page)
    missing = await missingCommands(app, bootCommands)
    if (missing.length > 0) {
      console.warn(
        `e2e: the binary lacks ${missing.join(', ')}; boot-dependent checks use fill-ins`,
      )
    }
  })

  afterAll(async () => {
    await browser?.close()
    await app?.stop()
  })

  const needsBoot = (ctx: { skip: (note?: string) => void }) => {
    if (missing.length > 0) ctx.skip(`the binary lacks ${missing.join(', ')}`)
  }

  it('prints one start URL and serves the onboarding frame of a fresh install', async () => {
    const lines = app
      .output()
      .split('\n')
      .filter((l) => l.startsWith('Brimcast UI: '))
    expect(lines).toHaveLength(1)
    await page.goto(app.startUrl)
    await page.locator('[data-frame="onboarding"]').waitFor()
    expect(await page.getByRole('group', { name: 'Step 1 of 4' }).isVisible()).toBe(true)
    expect(await page.getByRole('img', { name: 'Brimcast' }).textContent()).toBe('Brimcast')
    // The start URL's token does not stay in the address bar.
    expect(page.url()).not.toContain('token=')
    await saveScreenshot(page, 'real-onboarding-frame')
  })

  it('loads Geist from the app’s own origin and nothing from anywhere else', async () => {
    await page.evaluate(() => document.fonts.ready)
    expect(await page.evaluate(() => document.fonts.check('400 14px Geist'))).toBe(true)
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toMatch(/^Geist/)
    const fontRequests = requests.filter((u) => /\.woff2?$/.test(u))
    expect(fontRequests.length).toBeGreaterThan(0)
    expect(fontRequests.every((u) => u.startsWith(`${app.origin}/assets/`))).toBe(true)
    expect(requests.filter((u) => !u.startsWith(app.origin))).toEqual([])
    const csp = await page.evaluate(
      async () => (await fetch('/index.html')).headers.get('content-security-policy') ?? '',
    )
    expect(csp).toMatch(/^default-src 'self'; script-src 'self'/)
  })

  it('reads "Access needed" once onboarding is complete on a fresh install', async (ctx) => {
    needsBoot(ctx)
    await checkAccessNeeded(app, page, `${app.origin}/index.html`, 'real-main-frame-access-needed')
  })

  it('shows the research preview popover on hover and on focus', async (ctx) => {
    needsBoot(ctx)
    await checkResearchPopover(page, (n) => saveScreenshot(page, `real-${n}`))
  })

  it('routes on "app://navigate" sent by the native side', async (ctx) => {
    needsBoot(ctx)
    await checkNavigate(app, page, 'real-after-navigate')
  })
})

describe('the real binary behind fill-ins for commands not built yet', () => {
  let app: RunningApp
  let browser: BrowserSession
  let page: Page
  let proxy: FillInProxy | null = null
  let missing: string[] = []

  beforeAll(async () => {
    app = await startApp()
    missing = await missingCommands(app, bootCommands)
    if (missing.length === 0 || !missing.every((c) => fillableCommands.includes(c))) return
    proxy = await startFillInProxy(app, missing)
    browser = await launchBrowser()
    page = await newPage(browser)
  })

  afterAll(async () => {
    await browser?.close()
    await proxy?.close()
    await app?.stop()
  })

  const needsProxy = (ctx: { skip: (note?: string) => void }) => {
    if (!proxy)
      ctx.skip(
        missing.length === 0
          ? 'the binary has every command'
          : `cannot fill in ${missing.join(', ')}`,
      )
  }

  it('reads "Access needed" on a fresh install once onboarding is complete', async (ctx) => {
    needsProxy(ctx)
    await checkAccessNeeded(app, page, proxy!.startUrl, 'fillin-main-frame-access-needed')
    expect(proxy!.filledIn.length).toBeGreaterThan(0)
  })

  it('shows the research preview popover on hover and on focus', async (ctx) => {
    needsProxy(ctx)
    await checkResearchPopover(page, (n) => saveScreenshot(page, `fillin-${n}`))
  })

  it('routes on "app://navigate" sent by the native side', async (ctx) => {
    needsProxy(ctx)
    await checkNavigate(app, page, 'fillin-after-navigate')
  })
})
