// The UI's only door to the analytics SDK. The SDK is injected (`setAnalyticsSdk`):
// the page's entry point hands in the real one, tests a fake. Nothing is sent
// before `initAnalytics` has given a project key, nor while analytics are off.
import { beforeSend, sanitizeEvent } from './sanitize'
import { scrubError, scrubText } from './scrub'

/** The part of the SDK this module uses. */
export interface AnalyticsSdk {
  init(key: string, options: Record<string, unknown>): unknown
  register(props: Record<string, unknown>): void
  clear_opt_in_out_capturing(): void
  debug(on?: boolean): void
  identify(id: string, props?: Record<string, unknown>): void
  opt_out_capturing(): void
  opt_in_capturing(options?: { captureEventName?: string | null | false }): void
  capture(name: string, props?: Record<string, unknown>): unknown
  captureException(error: unknown, props?: Record<string, unknown>): unknown
}

export interface AnalyticsHosts {
  apiHost: string
  uiHost: string
}

interface ClientState {
  sdk: AnalyticsSdk | null
  hosts: AnalyticsHosts
  projectKey: string
  enabled: boolean
  debugMode: boolean
  started: boolean
  distinctId: string | null
}

function initialState(): ClientState {
  return {
    sdk: null,
    hosts: { apiHost: '', uiHost: '' },
    projectKey: '',
    enabled: true,
    debugMode: false,
    started: false,
    distinctId: null,
  }
}

let state: ClientState = initialState()

export function setAnalyticsSdk(sdk: AnalyticsSdk | null, hosts?: Partial<AnalyticsHosts>): void {
  state.sdk = sdk
  if (hosts) state.hosts = { ...state.hosts, ...hosts }
}

/** Forgets everything (tests). */
export function resetAnalyticsForTests(): void {
  state = initialState()
}

export function analyticsSnapshot(): Readonly<Omit<ClientState, 'sdk'>> {
  const { sdk: _sdk, ...rest } = state
  return { ...rest }
}

export function sdkOptions(hosts: AnalyticsHosts): Record<string, unknown> {
  return {
    api_host: hosts.apiHost,
    ui_host: hosts.uiHost,
    defaults: '2025-11-30',
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: false,
    capture_heatmaps: false,
    capture_dead_clicks: false,
    capture_performance: false,
    capture_exceptions: true,
    disable_external_dependency_loading: true,
    disable_session_recording: true,
    persistence: 'localStorage',
    person_profiles: 'always',
    before_send: beforeSend,
  }
}

function identifyKnown(): void {
  if (state.sdk && state.started && state.distinctId) {
    state.sdk.identify(state.distinctId, { analytics_stream: 'desktop' })
  }
}

function ensureStarted(): void {
  if (state.started || !state.enabled || !state.projectKey || typeof window === 'undefined') return
  const sdk = state.sdk
  if (!sdk) return
  sdk.init(state.projectKey, sdkOptions(state.hosts))
  sdk.register({ analytics_stream: 'desktop' })
  sdk.clear_opt_in_out_capturing()
  sdk.debug(state.debugMode)
  state.started = true
  identifyKnown()
}

export interface InitAnalyticsOptions {
  projectKey?: string
  enabled?: boolean
  debugMode?: boolean
}

export function initAnalytics({
  projectKey = '',
  enabled = true,
  debugMode = false,
}: InitAnalyticsOptions = {}): void {
  state.projectKey = projectKey
  state.enabled = enabled
  state.debugMode = debugMode
  if (!enabled) {
    if (state.started) state.sdk?.opt_out_capturing()
    return
  }
  ensureStarted()
}

export function identifyAnalyticsUser(deviceId: string | null | undefined): void {
  state.distinctId = deviceId ? deviceId : null
  if (!state.enabled) return
  ensureStarted()
  identifyKnown()
}

export function setAnalyticsEnabled(enabled: boolean): void {
  state.enabled = enabled
  if (!enabled) {
    if (state.started) state.sdk?.opt_out_capturing()
    return
  }
  ensureStarted()
  if (state.started) {
    state.sdk?.opt_in_capturing({ captureEventName: false })
    identifyKnown()
  }
}

export function trackEvent(name: string, properties: Record<string, unknown> = {}): void {
  const defined: Record<string, unknown> = {}
  for (const [k, v] of Object.entries(properties)) if (v !== undefined) defined[k] = v
  const event = sanitizeEvent(name, defined)
  if (!event || !state.enabled || !state.projectKey) return
  ensureStarted()
  if (state.started) state.sdk?.capture(event.name, event.params)
}

export function reportException(error: unknown, context: string): void {
  if (!state.enabled || !state.projectKey) return
  ensureStarted()
  if (!state.started) return
  state.sdk?.captureException(scrubError(error), {
    analytics_stream: 'desktop',
    error_context: scrubText(context),
  })
}

export const analyticsClient = {
  initAnalytics,
  identifyAnalyticsUser,
  setAnalyticsEnabled,
  trackEvent,
  reportException,
}
