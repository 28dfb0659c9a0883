// @vitest-environment node
// A type style sets a default colour; a colour class beside it must still win,
// so "text-caption text-error" renders in the error colour.
import postcss from 'postcss'
import tailwindcss from 'tailwindcss'
import { describe, expect, it } from 'vitest'
import config from '../../tailwind.config'

async function cssFor(classes: string): Promise<string> {
  const result = await postcss([
    tailwindcss({ ...config, content: [{ raw: `<div class="${classes}"></div>` }] }),
  ]).process('@tailwind components;\n@tailwind utilities;', { from: undefined })
  return result.css
}

describe('type styles and colour classes', () => {
  it.each([
    ['text-caption', 'text-error'],
    ['text-panel-title', 'text-ink-mid'],
    ['text-meta', 'text-accent-deep'],
  ])('%s yields to %s', async (style, colour) => {
    const css = await cssFor(`${style} ${colour}`)
    const styleAt = css.indexOf(`.${style} {`)
    const colourAt = css.indexOf(`.${colour} {`)
    expect(styleAt).toBeGreaterThanOrEqual(0)
    expect(colourAt).toBeGreaterThanOrEqual(0)
    // Equal specificity: the later rule wins.
    expect(colourAt).toBeGreaterThan(styleAt)
  })
})
