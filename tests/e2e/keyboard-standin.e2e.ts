// Keyboard and low vision in Chromium against the stand-in native side: each focus
// ring reads at 3:1 against what surrounds it, measured on the pixels the page draws;
// the show-on-hover checkbox is our own drawing; and a help tooltip stays while the
// pointer is over it and closes on Escape.
import { describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { checkAccessibility } from './support/axe'
import { browserForSuite, saveScreenshot } from './support/browser'
import { pixelAt, readFocusRing, type RingShape } from './support/pixels'
import { press } from './support/press'
import {
  onboardedLifecycle,
  startStandIn,
  type StandIn,
  type StandInCommand,
} from './support/standin'

const browser = browserForSuite()

const onboarded = {
  lifecycle: onboardedLifecycle,
  dashboard: {
    journeyDay: 20,
    gaugeLocked: false,
    gaugeState: 'active',
    syncStatus: 'ok',
  },
}

const commands: Record<string, StandInCommand> = {
  'plugin:updater|check': () => ({
    rid: 1,
    currentVersion: '0.1.1',
    version: '0.2.0',
  }),
  hide_tray_popover: () => null,
  tray_popover_mouse_entered: () => null,
  tray_popover_mouse_left: () => null,
}

async function withPage(
  patch: Parameters<typeof startStandIn>[0],
  body: (page: Page, standIn: StandIn) => Promise<void>,
) {
  const standIn = await startStandIn(patch, commands)
  const page = await browser().context.newPage()
  try {
    await page.goto(standIn.startUrl)
    await body(page, standIn)
  } finally {
    await page.close()
    await standIn.close()
  }
}

async function openSettings(page: Page) {
  await page
    .getByRole('navigation', { name: 'Primary navigation' })
    .getByRole('button', { name: 'Settings' })
    .click()
  await page.locator('[data-screen="settings"]').waitFor()
}

async function openPopover(page: Page, standIn: StandIn) {
  await page.setViewportSize({ width: 408, height: 368 })
  await page.goto(`${standIn.origin}/index.html?trayPopover=today`)
  await page.locator('[data-screen="tray-popover"]').waitFor()
}

type Control = [name: string, find: (page: Page) => Locator, shape?: RingShape]
const button = (name: string) => (page: Page) => page.getByRole('button', { name, exact: true })
const toggle = (name: string) => (page: Page) => page.getByRole('switch', { name })

// Each screen as the user reaches it, and the controls whose rings are read there.
const screens: [
  string,
  Parameters<typeof startStandIn>[0],
  (p: Page, s: StandIn) => Promise<void>,
  Control[],
][] = [
  ['onboarding, first stage', {}, async () => {}, [['Continue', button('Continue')]]],
  [
    'onboarding, privacy stage',
    {},
    async (page) => {
      await press(page.getByRole('button', { name: 'Continue' }))
    },
    [['Makes sense', button('Makes sense')]],
  ],
  [
    'settings, Account',
    onboarded,
    openSettings,
    [
      ['the Account tab', (page) => page.getByRole('tab', { name: 'Account' })],
      ['Save', button('Save')],
      ['the start-at-login switch', toggle('Launch Brimcast on login')],
      ['the analytics switch, on', toggle('Share optional usage analytics')],
      ['Delete Everything', button('Delete Everything')],
    ],
  ],
  [
    'settings, About',
    onboarded,
    async (page) => {
      await openSettings(page)
      await page.getByRole('tab', { name: 'About' }).click()
    },
    [
      ['Check', button('Check')],
      ['Our methodology', (page) => page.getByRole('button', { name: /Our methodology/ })],
    ],
  ],
  [
    'the update dialog',
    onboarded,
    async (page) => {
      await openSettings(page)
      await page.getByRole('tab', { name: 'About' }).click()
      await page.getByRole('button', { name: 'Check' }).click()
      await page.getByRole('button', { name: 'Update', exact: true }).click()
      await page.getByRole('dialog').waitFor()
    },
    [
      ['Update and restart', button('Update and restart')],
      ['Close', button('Close'), { offset: 2 }],
    ],
  ],
  [
    'the tray popover',
    {},
    openPopover,
    [
      ['the Today card', button('Open Brimcast dashboard to Today')],
      ['Open dashboard', button('Open dashboard'), { inset: true }],
      ['Settings', button('Settings'), { inset: true }],
      ['Show on hover', (page) => page.getByRole('checkbox', { name: 'Show on hover' })],
      ['Quit Brimcast', button('Quit Brimcast'), { inset: true }],
    ],
  ],
]

describe('focus rings (stand-in native side)', () => {
  it.each(screens)(
    'on %s read at 3:1 against their surroundings',
    async (screen, patch, reach, controls) => {
      await withPage(patch, async (page, standIn) => {
        await reach(page, standIn)
        for (const [name, find, shape] of controls) {
          const reading = await readFocusRing(page, find(page), shape)
          expect
            .soft(
              reading.ratio,
              `${name} on ${screen}: ring ${reading.ring} on ${reading.surround}`,
            )
            .toBeGreaterThanOrEqual(3)
        }
        await saveScreenshot(page, `focus-ring-${screen.replace(/\W+/g, '-')}`)
      })
    },
  )
})

describe('the show-on-hover checkbox (stand-in native side)', () => {
  it('is drawn by the page: an empty light box when off, the accent with a check when on', async () => {
    await withPage({}, async (page, standIn) => {
      await openPopover(page, standIn)
      const box = page.getByRole('checkbox', { name: 'Show on hover' })
      await expect.poll(() => box.isChecked()).toBe(true)
      // Engines that draw native checkboxes in the desktop's style (WebKitGTK) must
      // not draw this one: its look is all ours.
      expect(await box.evaluate((el) => getComputedStyle(el).appearance)).toBe('none')
      await page.mouse.move(1, 1)
      const corner = async () => {
        const b = (await box.boundingBox())!
        return pixelAt(page, b.x + 3, b.y + 3)
      }
      expect(await corner()).toEqual([0xe8, 0xbd, 0x38])
      await box.click()
      await expect.poll(() => box.isChecked()).toBe(false)
      await page.mouse.move(1, 1)
      await expect.poll(corner).toEqual([0xff, 0xff, 0xff])
      await saveScreenshot(page, 'tray-popover-hover-off')
      await checkAccessibility(page, 'tray-popover-hover-off')
    })
  })
})

describe('help tooltips (stand-in native side)', () => {
  const tip = (page: Page) => page.locator('#cognitive-load-score-tooltip')
  const shown = (page: Page) =>
    tip(page).evaluate((el) => {
      const s = getComputedStyle(el)
      return s.visibility === 'visible' && s.opacity === '1' ? 'shown' : 'hidden'
    })
  const settled = (page: Page) =>
    page.waitForFunction(() =>
      document
        .getAnimations()
        .every((a) => !(a instanceof CSSTransition) || a.playState !== 'running'),
    )

  it('stay while the pointer moves onto them, and close on Escape', async () => {
    await withPage(onboarded, async (page) => {
      const icon = page.getByRole('button', {
        name: 'Explain cognitive load score',
      })
      await icon.hover()
      await expect.poll(() => shown(page)).toBe('shown')
      // Onto the tooltip's own text, below the icon.
      const text = tip(page).getByText('It does not read what you type', {
        exact: false,
      })
      const b = (await text.boundingBox())!
      await page.mouse.move(b.x + 10, b.y + b.height / 2, { steps: 8 })
      await settled(page)
      expect(await shown(page)).toBe('shown')
      await page.keyboard.press('Escape')
      await expect.poll(() => shown(page)).toBe('hidden')
      await page.mouse.move(5, 400)
      await icon.hover()
      await expect.poll(() => shown(page)).toBe('shown')
    })
  })
})
