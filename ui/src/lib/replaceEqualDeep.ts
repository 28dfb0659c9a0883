// Structural sharing for values that arrive anew from the native side: where the
// new value equals the one already held, the old object is kept, so whatever
// compares by reference (React's memo and effects, the store's selectors) sees no
// change and does no work. Every minute's dashboard record and read models arrive
// this way, and while nothing was captured they equal the last ones. A new object is
// made only where something differs, so comparing equal values leaves next to no
// garbage for the page's collector.

function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (typeof v !== 'object' || v === null) return false
  const proto = Object.getPrototypeOf(v) as unknown
  return proto === Object.prototype || proto === null
}

function shareArray(prev: unknown[], next: unknown[]): unknown[] {
  // Filled only from the first item that differs; the items before it are prev's.
  let out: unknown[] | null = prev.length === next.length ? null : prev.slice(0, 0)
  for (let i = 0; i < next.length; i++) {
    const shared = i < prev.length ? replaceEqualDeep(prev[i], next[i]) : next[i]
    if (out === null && (i >= prev.length || !Object.is(shared, prev[i]))) out = prev.slice(0, i)
    if (out !== null) out.push(shared)
  }
  return out ?? prev
}

function shareObject(
  prev: Record<string, unknown>,
  next: Record<string, unknown>,
): Record<string, unknown> {
  const nextKeys = Object.keys(next)
  let i = 0
  // Keys in the same order: replies keep their records' key order.
  let same = true
  for (const key in prev) {
    if (!Object.hasOwn(prev, key)) continue
    if (nextKeys[i++] !== key) {
      same = false
      break
    }
  }
  same &&= i === nextKeys.length
  let out: Record<string, unknown> | null = null
  for (let k = 0; k < nextKeys.length; k++) {
    const key = nextKeys[k]
    const had = Object.hasOwn(prev, key)
    const shared = had ? replaceEqualDeep(prev[key], next[key]) : next[key]
    if (out === null && !(same && had && Object.is(shared, prev[key]))) {
      out = {}
      for (let j = 0; j < k; j++) out[nextKeys[j]] = prev[nextKeys[j]]
    }
    if (out !== null) out[key] = shared
  }
  return out ?? prev
}

/**
 * `next`, with every part that equals the same part of `prev` replaced by that part
 * of `prev`; `prev` itself when the two are equal throughout. Plain objects and
 * arrays are compared by content, dates by their time, everything else by identity
 * (`Object.is`).
 */
export function replaceEqualDeep<T>(prev: unknown, next: T): T {
  if (Object.is(prev, next)) return prev as T
  if (prev instanceof Date && next instanceof Date) {
    return (prev.getTime() === next.getTime() ? prev : next) as T
  }
  if (Array.isArray(prev) && Array.isArray(next)) return shareArray(prev, next) as T
  if (isPlainObject(prev) && isPlainObject(next)) return shareObject(prev, next) as T
  return next
}
