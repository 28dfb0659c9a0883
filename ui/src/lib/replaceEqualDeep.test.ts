import { replaceEqualDeep } from './replaceEqualDeep'

describe('replaceEqualDeep', () => {
  const prev = {
    a: 1,
    list: [
      { k: 'x', v: 1 },
      { k: 'y', v: null },
    ],
    nested: { when: new Date(5000), label: 'n' },
  }

  it('gives the old value back when the new one equals it throughout', () => {
    const next = structuredClone(prev)
    expect(replaceEqualDeep(prev, next)).toBe(prev)
  })

  it.each([
    ['a changed number', { ...structuredClone(prev), a: 2 }, ['list', 'nested']],
    [
      'a changed list item',
      {
        ...structuredClone(prev),
        list: [
          { k: 'x', v: 1 },
          { k: 'y', v: 0 },
        ],
      },
      ['nested'],
    ],
    [
      'a longer list',
      { ...structuredClone(prev), list: [...prev.list, { k: 'z', v: 3 }] },
      ['nested'],
    ],
    [
      'another date',
      { ...structuredClone(prev), nested: { when: new Date(6000), label: 'n' } },
      ['list'],
    ],
  ])('with %s, keeps every unchanged part and takes the new ones', (_what, next, kept) => {
    const out = replaceEqualDeep(prev, next) as typeof prev
    expect(out).toEqual(next)
    expect(out).not.toBe(prev)
    for (const key of ['list', 'nested'] as const) {
      if (kept.includes(key)) expect(out[key]).toBe(prev[key])
      else expect(out[key]).not.toBe(prev[key])
    }
  })

  it('keeps the first list item when a later one changes', () => {
    const out = replaceEqualDeep(prev, {
      ...prev,
      list: [
        { k: 'x', v: 1 },
        { k: 'y', v: 2 },
      ],
    })
    expect(out.list[0]).toBe(prev.list[0])
  })

  it.each([
    ['a key fewer', { a: 1 }],
    ['a key more', { a: 1, b: 2, c: 3 }],
    ['the keys in another order', { b: 2, a: 1 }],
    ['an array for an object', [1, 2]],
    ['null', null],
    ['a text', '1'],
  ])('takes the new value with %s', (_what, next) => {
    const old = { a: 1, b: 2 }
    const out = replaceEqualDeep(old, next)
    expect(out).toEqual(next)
    expect(out).not.toBe(old)
  })

  it('compares numbers as Object.is does', () => {
    const missing = { v: NaN }
    expect(replaceEqualDeep(missing, { v: NaN })).toBe(missing)
    const zero = { v: 0 }
    expect(replaceEqualDeep(zero, { v: -0 })).not.toBe(zero)
  })
})
