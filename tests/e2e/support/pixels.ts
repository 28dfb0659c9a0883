// Colours as the page draws them: a screenshot of a strip of the page, decoded by the
// browser itself, and the contrast of two of its pixels by the accessibility engine's
// own colour arithmetic.
import type { Locator, Page } from 'playwright-core'
import { expect } from 'vitest'
import { injectAxe } from './axe'

export type Rgb = [number, number, number]

/** The pixels of one column of the page at `x`, `y0` to `y1` (CSS px, inclusive), top down. */
async function pixelColumn(page: Page, x: number, y0: number, y1: number): Promise<Rgb[]> {
  const png = await page.screenshot({ clip: { x, y: y0, width: 1, height: y1 - y0 + 1 } })
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }))
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
    const ctx = canvas.getContext('2d')!
    ctx.drawImage(bitmap, 0, 0)
    const d = ctx.getImageData(0, 0, 1, bitmap.height).data
    const column: [number, number, number][] = []
    for (let i = 0; i < d.length; i += 4) column.push([d[i]!, d[i + 1]!, d[i + 2]!])
    return column
  }, png.toString('base64'))
}

export async function contrast(page: Page, a: Rgb, b: Rgb): Promise<number> {
  await injectAxe(page)
  return page.evaluate(
    ([x, y]) => {
      interface EngineColor {
        new (r: number, g: number, b: number, a: number): unknown
      }
      const c = (
        window as unknown as {
          axe: {
            commons: {
              color: {
                Color: EngineColor
                getContrast(p: unknown, q: unknown): number
              }
            }
          }
        }
      ).axe.commons.color
      return c.getContrast(new c.Color(...x, 1), new c.Color(...y, 1))
    },
    [a, b] as const,
  )
}

/**
 * Where a control's focus ring is drawn: `outer` 3px around its edge (with a gap of
 * `offset` px first), or `inset` 3px inside it, as for rows of a clipped list.
 */
export interface RingShape {
  inset?: boolean
  offset?: number
}

export interface RingReading {
  ring: Rgb
  surround: Rgb
  ratio: number
}

/**
 * Focuses `control` as a keyboard user would and reads, on the vertical line through
 * its middle at its top edge, the ring's colour and the colour that surrounds the
 * ring (the page beyond an outer ring, the control's own fill within an inset one).
 */
export async function readFocusRing(
  page: Page,
  control: Locator,
  { inset = false, offset = 0 }: RingShape = {},
): Promise<RingReading> {
  // The ring fades in with the control's other transitions: read its final colour.
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important }' })
  await page.keyboard.press('Shift')
  await control.focus()
  expect(await control.evaluate((el) => el.matches(':focus-visible'))).toBe(true)
  const box = (await control.boundingBox())!
  const top = Math.floor(box.y)
  const x = Math.round(box.x + box.width / 2)
  const ringY = inset ? top + 1 : top - 2 - offset
  const surroundY = inset ? top + 8 : top - 7 - offset
  const y0 = Math.min(ringY, surroundY)
  const column = await pixelColumn(page, x, y0, Math.max(ringY, surroundY))
  const ring = column[ringY - y0]!
  const surround = column[surroundY - y0]!
  return { ring, surround, ratio: await contrast(page, ring, surround) }
}

/** The colour drawn at one point of the page. */
export async function pixelAt(page: Page, x: number, y: number): Promise<Rgb> {
  return (await pixelColumn(page, Math.round(x), Math.round(y), Math.round(y)))[0]!
}
