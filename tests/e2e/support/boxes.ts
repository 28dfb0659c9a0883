// Where each control of a page is drawn, so a test can tell that something arriving
// (a banner, a finished export) moved none of them. Controls are keyed by their
// element, their name and their place among controls of that key.
import type { Page } from 'playwright-core'

export type ControlBoxes = Record<string, [x: number, y: number, width: number, height: number]>

export function controlBoxes(page: Page): Promise<ControlBoxes> {
  return page.evaluate(() => {
    const boxes: Record<string, [number, number, number, number]> = {}
    const seen = new Map<string, number>()
    const half = (v: number) => Math.round(v * 2) / 2
    const controls = document.querySelectorAll<HTMLElement>(
      'button, a[href], input, select, textarea, [role="tab"], [role="switch"]',
    )
    for (const el of Array.from(controls)) {
      const r = el.getBoundingClientRect()
      if (r.width === 0 || r.height === 0) continue
      const name = (el.getAttribute('aria-label') ?? el.textContent ?? '').trim()
      const key = `${el.tagName.toLowerCase()} "${name}"`
      const n = seen.get(key) ?? 0
      seen.set(key, n + 1)
      boxes[`${key} #${n}`] = [half(r.x), half(r.y), half(r.width), half(r.height)]
    }
    return boxes
  })
}
