// Debian's Chromium driven through playwright-core: never a downloaded browser,
// a fresh profile folder per launch, screenshots saved as test artifacts.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, beforeAll } from 'vitest'

export const repoRoot = path.resolve(import.meta.dirname, '..', '..', '..')
export const artifactsDir = path.join(repoRoot, 'build', 'test-artifacts')

const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
]

export interface BrowserSession {
  context: BrowserContext
  close(): Promise<void>
}

export async function launchBrowser(
  options: { timezoneId?: string } = {},
): Promise<BrowserSession> {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'brimcast-e2e-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.BRIMCAST_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1280, height: 780 },
    ...(options.timezoneId ? { timezoneId: options.timezoneId } : {}),
  })
  // Nothing may leave the machine: a request to any host but the loopback
  // address is refused (the tests also assert that none is attempted).
  await context.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname
    return host === '127.0.0.1' || host === 'localhost' ? route.continue() : route.abort()
  })
  return {
    context,
    async close() {
      await context.close().catch(() => {})
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

/** One browser for a suite: launched before its first test, closed after its last. */
export function browserForSuite(options: { timezoneId?: string } = {}): () => BrowserSession {
  let session: BrowserSession | undefined
  beforeAll(async () => {
    session = await launchBrowser(options)
  })
  afterAll(async () => {
    await session?.close()
  })
  return () => session!
}

export async function saveScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifactsDir, { recursive: true })
  const file = path.join(artifactsDir, `${name}.png`)
  await page.screenshot({ path: file, fullPage: false })
  return file
}

/** Collects every request the page makes, to prove none leaves the app's origin. */
export function recordRequests(page: Page): string[] {
  const urls: string[] = []
  page.on('request', (r) => urls.push(r.url()))
  return urls
}

/** Keeps the page's console lines; printed by a failing check to show what the page saw. */
export function recordConsole(page: Page): string[] {
  const lines: string[] = []
  page.on('console', (m) => lines.push(`${m.type()}: ${m.text()}`))
  page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`))
  return lines
}
