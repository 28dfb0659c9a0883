// Where each control of a page is drawn, so a test can tell that something arriving
// (a banner, a finished export) moved none of them. Controls are keyed by their
// element, their name and their place among controls of that key.
import type { Page } from "playwright-core";

export type ControlBoxes = Record<
  string,
  [x: number, y: number, width: number, height: number]
>;

// Measured once the page's fonts have loaded: text set in the fallback face until
// then is narrower, and its controls widen when the font comes, banner or not.
export function controlBoxes(page: Page): Promise<ControlBoxes> {
  return page.evaluate(async () => {
    await document.fonts.ready;
    const boxes: Record<string, [number, number, number, number]> = {};
    const seen = new Map<string, number>();
    const controls = document.querySelectorAll<HTMLElement>(
      'button, a[href], input, select, textarea, [role="tab"], [role="switch"]',
    );
    for (const el of Array.from(controls)) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const name = (
        el.getAttribute("aria-label") ??
        el.textContent ??
        ""
      ).trim();
      const key = `${el.tagName.toLowerCase()} "${name}"`;
      const n = seen.get(key) ?? 0;
      seen.set(key, n + 1);
      boxes[`${key} #${n}`] = [r.x, r.y, r.width, r.height];
    }
    return boxes;
  });
}

// The controls of `before` that are gone from `after`, or drawn a whole pixel or
// more from where they were: layout that lands a fraction of a pixel apart from one
// paint to the next moves nothing under the pointer.
export function movedControls(
  before: ControlBoxes,
  after: ControlBoxes,
): string[] {
  return Object.entries(before)
    .filter(([key, box]) => {
      const now = after[key];
      return !now || now.some((v, i) => Math.abs(v - box[i]) >= 1);
    })
    .map(
      ([key, box]) =>
        `${key}: ${box.join(",")} -> ${after[key]?.join(",") ?? "gone"}`,
    );
}
