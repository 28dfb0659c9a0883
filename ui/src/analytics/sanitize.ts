import { analyticsEventAllowList, analyticsValueSets, forbiddenAnalyticsKeys } from './allowList'
import { scrubDeep } from './scrub'

export interface SanitizedEvent {
  name: string
  params: Record<string, string>
}

function has(o: object, k: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, k)
}

function looksPersonal(text: string): boolean {
  return text.includes('@') || /^https?:\/\//i.test(text)
}

/** Filters an event through the allow-list; null means the event is dropped. */
export function sanitizeEvent(
  name: string,
  properties: Record<string, unknown> = {},
): SanitizedEvent | null {
  if (!has(analyticsEventAllowList, name)) return null
  const allowed = analyticsEventAllowList[name]!
  const params: Record<string, string> = { analytics_stream: 'desktop' }
  for (const [key, value] of Object.entries(properties)) {
    if (forbiddenAnalyticsKeys.has(key)) continue
    if (!allowed.includes(key)) continue
    if (!has(analyticsValueSets, key)) continue
    const text = String(value)
    if (!analyticsValueSets[key]!.includes(text)) continue
    if (typeof value === 'string' && looksPersonal(value)) continue
    params[key] = text
  }
  return { name, params }
}

export interface OutgoingEvent {
  event?: string
  properties?: Record<string, unknown> | null
  [k: string]: unknown
}

const locationKeys = ['$current_url', '$host', '$pathname', '$referrer', '$referring_domain']

/** Removes the page's location from an outgoing event. */
export function stripLocationProperties<T extends OutgoingEvent>(event: T | null): T | null {
  if (!event) return null
  if (!event.properties) return event
  for (const k of locationKeys) delete event.properties[k]
  return event
}

/**
 * Exceptions captured by the SDK carry messages and stack frames: every text in
 * their `$exception…` properties is scrubbed of e-mail addresses, home-folder
 * paths and URLs before it leaves.
 */
export function scrubExceptionEvent<T extends OutgoingEvent>(event: T | null): T | null {
  if (!event || !event.properties) return event
  const isException = event.event === '$exception'
  for (const [k, v] of Object.entries(event.properties)) {
    if (k.startsWith('$exception') || (isException && k === 'error_context')) {
      event.properties[k] = scrubDeep(v)
    }
  }
  return event
}

/** The SDK's before-send hook. */
export function beforeSend<T extends OutgoingEvent>(event: T | null): T | null {
  return scrubExceptionEvent(stripLocationProperties(event))
}
