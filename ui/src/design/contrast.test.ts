// Coloured texts against the fills they are drawn on, measured with the accessibility
// engine's own colour arithmetic: each must read at 4.5:1 (normal-size text).
import axe from 'axe-core'
import { impactPillColours } from '@/dashboard/DriversCard'
import { designTokens, loadBandTextColors } from './tokens'

interface EngineColor {
  parseString(text: string): EngineColor
}
interface EngineColors {
  Color: new () => EngineColor
  flattenColors(top: EngineColor, below: EngineColor): EngineColor
  getContrast(background: EngineColor, foreground: EngineColor): number
}
const engine = (axe.commons as unknown as { color: EngineColors }).color
const parse = (text: string) => new engine.Color().parseString(text)

/** The colour seen where the layers are painted in order, the first at the bottom. */
function composite(...layers: string[]): EngineColor {
  return layers.map(parse).reduce((below, top) => engine.flattenColors(top, below))
}

const c = designTokens.color
const card = [c.background, 'rgba(255,255,255,0.92)'] // a card on the page

// What is read, the colour it is drawn in, and the fills beneath it from the bottom up.
const cases: [string, string, string[]][] = [
  // A success list or row on the page ("USED IN PREVIEW", the start-at-login caption).
  ['success on its soft fill on the page', c.success, [c.background, c.successSoft]],
  // The granted strip of the permission stage, inside its visual card.
  ['success on its soft fill in a card', c.success, [...card, c.successSoft]],
  ['the Low chip of the Today card', loadBandTextColors.Low, [...card, c.surfaceInput]],
  ['the Medium chip of the Today card', loadBandTextColors.Medium, [...card, c.surfaceInput]],
  ['the High chip of the Today card', loadBandTextColors.High, [...card, c.surfaceInput]],
  ...(['strain', 'supportive'] as const).map((v): [string, string, string[]] => [
    `the ${v} pill of a driver`,
    impactPillColours[v].color,
    [...card, impactPillColours[v].background],
  ]),
]

describe('text contrast', () => {
  it.each(cases)('%s reads at 4.5:1', (_, text, fills) => {
    const ratio = engine.getContrast(composite(...fills), parse(text))
    expect(ratio).toBeGreaterThanOrEqual(4.5)
  })
})
