// The update flow in Chromium against a stand-in native side: the Settings row
// finds an offer, the dialog downloads it with progress, installs and restarts;
// a refused package ends in the error state without an install.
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

const onboarded = {
  onboardingComplete: true,
  accessibilityPermission: 'granted',
  trayState: 'active',
}

const offer = {
  rid: 1,
  currentVersion: '0.1.1',
  version: '0.2.0',
  date: '2026-12-01T09:00:00Z',
  body: 'Steadier gauge after sleep.',
}

function gate() {
  let open!: () => void
  const opened = new Promise<void>((resolve) => (open = resolve))
  return { opened, open }
}

async function openAboutTab(standIn: StandIn): Promise<Page> {
  const page = await browser.context.newPage()
  await page.goto(standIn.startUrl)
  await page.waitForFunction(() => document.querySelector('[data-frame]') !== null)
  await page
    .getByRole('navigation', { name: 'Primary navigation' })
    .getByRole('button', { name: 'Settings' })
    .click()
  await page.getByRole('tab', { name: 'About' }).click()
  return page
}

const updateCalls = (standIn: StandIn) =>
  standIn.calls
    .map((c) => c.cmd)
    .filter((c) => c.startsWith('plugin:updater') || c.startsWith('plugin:process'))

describe('update flow (stand-in native side)', () => {
  it('checks, downloads with progress held below 100 until finished, installs and restarts', async () => {
    const halfway = gate()
    const release = gate()
    const download: StandInCommand = async (args, _state, emit) => {
      const ev = (event: string, data: Record<string, unknown> = {}) =>
        emit('updater://download-progress', { rid: args.rid, event, data }, 'main')
      ev('Started', { contentLength: 1000 })
      ev('Progress', { chunkLength: 995 })
      halfway.open()
      await release.opened
      ev('Progress', { chunkLength: 5 })
      ev('Finished')
      return null
    }
    const standIn = await startStandIn(
      { lifecycle: onboarded },
      {
        'plugin:updater|check': () => offer,
        'plugin:updater|download': download,
        'plugin:updater|install': () => null,
        'plugin:process|restart': () => null,
      },
    )
    const page = await openAboutTab(standIn)
    try {
      await page.getByRole('button', { name: 'Check' }).click()
      await page.getByText('Update available: 0.2.0').waitFor()
      await page.getByRole('button', { name: 'Update', exact: true }).click()
      const dialog = page.getByRole('dialog')
      await dialog
        .getByText('Brimcast will close, install version 0.2.0, and reopen automatically.')
        .waitFor()
      expect(await dialog.getByText('Steadier gauge after sleep.').isVisible()).toBe(true)
      await saveScreenshot(page, 'update-dialog-offer')
      await checkAccessibility(page, 'update-dialog-offer')

      await press(dialog.getByRole('button', { name: 'Update and restart' }))
      await halfway.opened
      const bar = dialog.getByRole('progressbar')
      await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('99')
      expect(await dialog.getByRole('button', { name: 'Updating...' }).isDisabled()).toBe(true)
      await saveScreenshot(page, 'update-dialog-downloading')
      await checkAccessibility(page, 'update-dialog-downloading')
      // Busy: Escape does not close it.
      await page.keyboard.press('Escape')
      expect(await dialog.isVisible()).toBe(true)

      release.open()
      await expect
        .poll(() => updateCalls(standIn))
        .toEqual([
          'plugin:updater|check',
          'plugin:updater|download',
          'plugin:updater|install',
          'plugin:process|restart',
        ])
      await dialog.getByText('Installing the update. Brimcast will reopen automatically.').waitFor()
      expect(standIn.calls.find((c) => c.cmd === 'plugin:updater|install')?.args).toEqual({
        rid: 1,
      })
    } finally {
      await page.close()
      await standIn.close()
    }
  })

  it('shows a refused package as "Update failed" and installs nothing', async () => {
    const standIn = await startStandIn(
      { lifecycle: onboarded },
      {
        'plugin:updater|check': () => offer,
        'plugin:updater|download': () => {
          throw new Error('the update signature does not match the downloaded package')
        },
        'plugin:updater|install': () => null,
      },
    )
    const page = await openAboutTab(standIn)
    try {
      await page.getByRole('button', { name: 'Check' }).click()
      await page.getByRole('button', { name: 'Update', exact: true }).click()
      await press(page.getByRole('button', { name: 'Update and restart' }))
      const dialog = page.getByRole('dialog')
      await dialog.getByText('Update failed').waitFor()
      expect(
        await dialog
          .getByText('the update signature does not match the downloaded package')
          .isVisible(),
      ).toBe(true)
      expect(await dialog.getByRole('button', { name: 'Update and restart' }).isEnabled()).toBe(
        true,
      )
      await saveScreenshot(page, 'update-dialog-failed')
      await checkAccessibility(page, 'update-dialog-failed')
      expect(updateCalls(standIn)).toEqual(['plugin:updater|check', 'plugin:updater|download'])
    } finally {
      await page.close()
      await standIn.close()
    }
  })
})
