// Checks shared by the suites against the real binary and the stand-in.
import { expect } from 'vitest'
import type { Page } from 'playwright-core'

const tooltipShown = (page: Page) =>
  page.evaluate(() => {
    const el = document.getElementById('research-preview-popover')
    if (!el) return 'missing'
    const s = getComputedStyle(el)
    return s.visibility === 'visible' && s.opacity === '1' && s.pointerEvents !== 'none'
      ? 'shown'
      : 'hidden'
  })

/**
 * The "Research Preview" popover follows hover and keyboard focus, with no click state,
 * and Escape closes it where it stands.
 */
export async function checkResearchPopover(
  page: Page,
  screenshot: (name: string) => Promise<unknown>,
) {
  const badge = page.getByRole('button', { name: 'Research Preview' })
  await page.mouse.move(5, 400)
  await expect.poll(() => tooltipShown(page)).toBe('hidden')

  await badge.hover()
  await expect.poll(() => tooltipShown(page)).toBe('shown')
  const tip = page.getByRole('tooltip')
  expect(await tip.getByText("You're in the lab.").isVisible()).toBe(true)
  expect(await page.getByRole('button', { name: 'Read the methodology →' }).isVisible()).toBe(true)
  await screenshot('research-preview-hover')

  await page.keyboard.press('Escape')
  await expect.poll(() => tooltipShown(page)).toBe('hidden')
  await page.mouse.move(5, 400)
  await expect.poll(() => tooltipShown(page)).toBe('hidden')

  await badge.focus()
  await expect.poll(() => tooltipShown(page)).toBe('shown')
  await screenshot('research-preview-focus')
  await page.keyboard.press('Escape')
  await expect.poll(() => tooltipShown(page)).toBe('hidden')
  await badge.evaluate((el) => (el as HTMLElement).blur())
  await badge.focus()
  await expect.poll(() => tooltipShown(page)).toBe('shown')
  await badge.evaluate((el) => (el as HTMLElement).blur())
  await expect.poll(() => tooltipShown(page)).toBe('hidden')

  // Focus from a click is no keyboard focus: the note goes with the pointer.
  await badge.click()
  await page.mouse.move(5, 400)
  await expect.poll(() => tooltipShown(page)).toBe('hidden')
}

export async function currentEntry(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      document
        .querySelector('nav[aria-label="Primary navigation"] [aria-current="page"]')
        ?.textContent?.trim() ?? null,
  )
}
