import { cn } from './cn'

describe('cn', () => {
  it.each([
    // later size wins, type scale names are font sizes
    [['text-[17px]', 'text-[15px]'], 'text-[15px]'],
    [['text-body', 'text-small'], 'text-small'],
    [['text-h1', 'text-display'], 'text-display'],
    [['text-micro', 'text-[12px]'], 'text-[12px]'],
    // a size never displaces a colour, nor a colour a size
    [['text-small', 'text-ink-mid'], 'text-small text-ink-mid'],
    [['text-ink-mid', 'text-small'], 'text-ink-mid text-small'],
    [['text-ink-mid', 'text-ink-hi'], 'text-ink-hi'],
    [['text-caption', 'text-ink-hi'], 'text-caption text-ink-hi'],
    // token radii and shadows merge in their own groups
    [['rounded-lg', 'rounded-pill'], 'rounded-pill'],
    [['shadow-card', 'shadow-modal'], 'shadow-modal'],
    [['px-3', 'px-5'], 'px-5'],
  ])('merges %j to %s', (parts, expected) => {
    expect(cn(...parts)).toBe(expected)
  })

  it('joins conditional parts like clsx', () => {
    expect(cn('a', false, null, undefined, ['b', { c: true, d: false }])).toBe('a b c')
  })
})
