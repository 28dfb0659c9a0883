// Removes personal details from free text (error messages, stack traces):
// URLs keep only their path, e-mail addresses and home folders are masked.

const urlPattern = /\b[a-z][a-z0-9+.-]*:\/\/[^\s'"()<>]*/gi
const emailPattern = /[a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)*/gi
const homePatterns: RegExp[] = [
  /\/(?:home|Users)\/[^/\s'"():]+/g,
  /(?<![\w.-])\/root(?=[/\s'"():]|$)/g,
  /\b[A-Za-z]:[\\/](?:Users|Documents and Settings)[\\/][^\\/\s'"():]+/gi,
]

function urlPath(url: string): string {
  const rest = url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '')
  const slash = rest.indexOf('/')
  const path = slash < 0 ? '' : rest.slice(slash)
  // Keep a trailing ":line:col" of a stack frame, drop query and fragment.
  return path.replace(/[?#][^:]*/, '')
}

export function scrubText(text: string): string {
  let out = text.replace(urlPattern, (u) => urlPath(u))
  out = out.replace(emailPattern, '[email]')
  for (const p of homePatterns) out = out.replace(p, '~')
  return out
}

export function scrubDeep(value: unknown): unknown {
  if (typeof value === 'string') return scrubText(value)
  if (Array.isArray(value)) return value.map(scrubDeep)
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(value)) out[k] = scrubDeep(v)
    return out
  }
  return value
}

/** A copy of an error whose name, message and stack are scrubbed. */
export function scrubError(error: unknown): Error {
  if (error instanceof Error) {
    const copy = new Error(scrubText(error.message))
    copy.name = error.name
    copy.stack = error.stack ? scrubText(error.stack) : undefined
    return copy
  }
  return new Error(scrubText(typeof error === 'string' ? error : String(error)))
}
