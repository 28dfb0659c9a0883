// The data inspector in Chromium: against the real binary (seeded store, the
// one-second poll, export into Downloads and the reveal through a stub file
// manager on PATH), and against the stand-in for states that are hard to reach.
import { execFileSync } from 'node:child_process'
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { snapshotWith } from '../../ui/src/inspector/testSnapshots'
import { checkAccessibility } from './support/axe'
import { controlBoxes, movedControls } from './support/boxes'
import { findBinary, startBrimcast, type RunningApp } from './support/binary'
import {
  launchBrowser,
  recordConsole,
  saveScreenshot,
  type BrowserSession,
} from './support/browser'
import { startStandIn, type StandIn, type StandInCommand } from './support/standin'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

let browser: BrowserSession
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

/** Counts the page's snapshot polls as they leave for the native side. */
function countPolls(page: Page): () => number {
  let n = 0
  page.on('request', (r) => {
    if (
      r.url().endsWith('/ipc/invoke') &&
      (r.postData() ?? '').includes('"get_data_inspector_snapshot"')
    )
      n++
  })
  return () => n
}

/** The sidebar entry, as the user goes there. */
async function go(page: Page, entry: 'Data Inspector' | 'Dashboard') {
  await page
    .getByRole('navigation', { name: 'Primary navigation' })
    .getByRole('button', { name: entry })
    .click()
}

const tables = { live: 0, minutes: 1, scores: 2 } as const
const rowsOf = (page: Page, table: keyof typeof tables) =>
  page
    .locator('[data-screen="raw-log"] table:not([aria-hidden])')
    .nth(tables[table])
    .locator('tbody tr')

describe('data inspector against the real binary', () => {
  let app: RunningApp
  let page: Page
  let stubDir: string
  let stubLog: string
  let consoleLines: string[]

  beforeAll(async () => {
    const binary = findBinary()
    if (!binary) throw new Error('brimcast binary not found: build the native side first')
    // "Show in folder" falls back to xdg-open without a session bus: a stub records it.
    stubDir = mkdtempSync(path.join(os.tmpdir(), 'brimcast-e2e-stub-'))
    stubLog = path.join(stubDir, 'xdg-open.log')
    writeFileSync(path.join(stubDir, 'xdg-open'), '#!/bin/sh\nprintf "%s\\n" "$@" >> "$STUB_LOG"\n')
    chmodSync(path.join(stubDir, 'xdg-open'), 0o755)
    app = await startBrimcast(binary, [], {
      env: { PATH: `${stubDir}:${process.env.PATH ?? '/usr/bin:/bin'}`, STUB_LOG: stubLog },
    })
    mkdirSync(path.join(app.home, 'Downloads'))
    await app.invoke('set_setting', {
      key: 'onboarding_complete',
      value: 'true',
    })
    await app.invoke('seed_feature_minutes', { count: 8 })
    const minute = Math.floor(Date.now() / 60_000) * 60
    const values = Array.from(
      { length: 3 },
      (_, i) => `(${minute - i * 60}, 0.1, 0.35, 0.966, 48.3, 50)`,
    )
    execFileSync('sqlite3', [
      path.join(app.dataDir, 'brimcast.db'),
      `PRAGMA busy_timeout = 5000; INSERT OR REPLACE INTO composite VALUES ${values.join(', ')};`,
    ])
    page = await browser.context.newPage()
    consoleLines = recordConsole(page)
  })

  afterAll(async () => {
    await app?.stop()
    if (stubDir) rmSync(stubDir, { recursive: true, force: true })
  })

  it('shows the seeded store, polls about once a second and stops on leaving', async () => {
    const polls = countPolls(page)
    await page.goto(app.startUrl)
    await page.locator('[data-frame]').waitFor({ timeout: 15_000 })
    await go(page, 'Data Inspector')
    await page
      .locator('[data-screen="raw-log"]')
      .waitFor({ timeout: 15_000 })
      .catch((e) => {
        throw new Error(`${String(e)}\n${consoleLines.join('\n')}`)
      })
    await expect
      .poll(() => rowsOf(page, 'minutes').count(), {
        timeout: 10_000,
      })
      .toBe(5)
    await expect.poll(() => rowsOf(page, 'scores').count()).toBe(3)
    expect(await rowsOf(page, 'scores').first().textContent()).toContain('1.5 / 3.0')
    expect(await page.getByText('No events in the live buffer yet.').isVisible()).toBe(true)
    expect(await page.getByText('Not started').isVisible()).toBe(true)

    const before = polls()
    await sleep(4000)
    const during = polls() - before
    expect(during).toBeGreaterThanOrEqual(2)
    expect(during).toBeLessThanOrEqual(6)

    await go(page, 'Dashboard')
    await page.locator('[data-screen="raw-log"]').waitFor({ state: 'detached', timeout: 10_000 })
    const left = polls()
    await sleep(3000)
    expect(polls()).toBe(left)
  })

  it('exports into Downloads and reveals the folder, never the file', async () => {
    await go(page, 'Data Inspector')
    await page.locator('[data-screen="raw-log"]').waitFor({ timeout: 15_000 })
    await expect.poll(() => rowsOf(page, 'minutes').count(), { timeout: 10_000 }).toBe(5)
    await expect.poll(() => rowsOf(page, 'scores').count()).toBe(3)
    // Boxes are read where the page is scrolled to the button, as the click leaves it.
    const exportButton = page.getByRole('button', { name: 'Export local data' })
    await exportButton.scrollIntoViewIfNeeded()
    const before = await controlBoxes(page)
    await exportButton.click()
    const exported = page.getByText(/^Exported brimcast-export-\d{8}-\d{6}-[0-9a-f]{8}\.zip$/)
    await exported.waitFor({ timeout: 30_000 })
    // "Show in folder" came in beside the export button, which stayed where it was:
    // no control moved.
    const moved = movedControls(before, await controlBoxes(page))
    expect(moved, moved.join('; ')).toEqual([])
    const filename = (await exported.textContent())!.replace('Exported ', '')
    const downloads = path.join(app.home, 'Downloads')
    expect(existsSync(path.join(downloads, filename))).toBe(true)
    await saveScreenshot(page, 'data-inspector-real')
    await checkAccessibility(page, 'data-inspector-real')

    await page.getByRole('button', { name: 'Show in folder' }).click()
    await expect
      .poll(() => (existsSync(stubLog) ? readFileSync(stubLog, 'utf8') : ''), {
        timeout: 15_000,
      })
      .toBe(`${downloads}\n`)
  })
})

describe('data inspector against the stand-in', () => {
  async function open(
    extra: Record<string, StandInCommand>,
  ): Promise<{ standIn: StandIn; page: Page }> {
    const standIn = await startStandIn(
      {
        lifecycle: {
          onboardingComplete: true,
          accessibilityPermission: 'granted',
        },
      },
      extra,
    )
    const page = await browser.context.newPage()
    const lines = recordConsole(page)
    await page.goto(standIn.startUrl)
    await page.locator('[data-frame]').waitFor()
    await go(page, 'Data Inspector').catch(async (e) => {
      await saveScreenshot(page, 'data-inspector-standin-failed')
      throw new Error(`${String(e)}\n${lines.join('\n')}`)
    })
    await page.locator('[data-screen="raw-log"]').waitFor()
    return { standIn, page }
  }

  it('shows the newest 50 of 120 events', async () => {
    const { standIn, page } = await open({
      get_data_inspector_snapshot: () => snapshotWith({ events: 120, minutes: 2, scores: 2 }),
    })
    try {
      await expect.poll(() => page.getByTestId('live-count').textContent()).toBe('50 of 120 shown')
      expect(await rowsOf(page, 'live').count()).toBe(50)
      await saveScreenshot(page, 'data-inspector-standin')
      await checkAccessibility(page, 'data-inspector-standin')
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('shows a failing poll and a failing export', async () => {
    const { standIn, page } = await open({
      get_data_inspector_snapshot: () => {
        throw 'database is locked'
      },
      export_data: () => {
        throw 'could not find Downloads folder'
      },
    })
    try {
      await expect.poll(() => page.getByRole('alert').textContent()).toBe('database is locked')
      expect(await page.getByTestId('live-count').textContent()).toBe('—')
      await page.getByRole('button', { name: 'Export local data' }).click()
      await page.getByText('could not find Downloads folder').waitFor()
      await saveScreenshot(page, 'data-inspector-errors')
      await checkAccessibility(page, 'data-inspector-errors')
    } finally {
      await page.close()
      await standIn.close()
    }
  })
})
