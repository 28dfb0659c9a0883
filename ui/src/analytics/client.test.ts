import {
  analyticsSnapshot,
  identifyAnalyticsUser,
  initAnalytics,
  reportException,
  resetAnalyticsForTests,
  setAnalyticsEnabled,
  setAnalyticsSdk,
  trackEvent,
  type AnalyticsSdk,
} from './client'
import { beforeSend } from './sanitize'

function fakeSdk() {
  const calls: [string, ...unknown[]][] = []
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args])
    }
  const sdk: AnalyticsSdk = {
    init: rec('init'),
    register: rec('register'),
    clear_opt_in_out_capturing: rec('clear_opt_in_out_capturing'),
    debug: rec('debug'),
    identify: rec('identify'),
    opt_out_capturing: rec('opt_out_capturing'),
    opt_in_capturing: rec('opt_in_capturing'),
    capture: rec('capture'),
    captureException: rec('captureException'),
  }
  return { sdk, calls, names: () => calls.map((c) => c[0]) }
}

const KEY = 'phc_' + 'x'.repeat(44)

describe('analytics client', () => {
  let fake: ReturnType<typeof fakeSdk>
  beforeEach(() => {
    resetAnalyticsForTests()
    fake = fakeSdk()
    setAnalyticsSdk(fake.sdk, { apiHost: 'http://127.0.0.1:1', uiHost: 'http://127.0.0.1:2' })
  })

  it('drops everything before a project key is given', () => {
    trackEvent('dashboard_viewed', { surface: 'dashboard' })
    reportException(new Error('x'), 'app_boot')
    identifyAnalyticsUser('dev-1')
    initAnalytics({ enabled: true })
    expect(fake.calls).toEqual([])
    expect(analyticsSnapshot().started).toBe(false)
  })

  it('starts the SDK with the fixed options and identifies the device', () => {
    initAnalytics({ projectKey: KEY, enabled: true })
    identifyAnalyticsUser('dev-1')
    expect(fake.names()).toEqual([
      'init',
      'register',
      'clear_opt_in_out_capturing',
      'debug',
      'identify',
    ])
    const [, key, options] = fake.calls[0] as [string, string, Record<string, unknown>]
    expect(key).toBe(KEY)
    expect(options).toMatchObject({
      api_host: 'http://127.0.0.1:1',
      ui_host: 'http://127.0.0.1:2',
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
    })
    expect(options.before_send).toBe(beforeSend)
    expect(fake.calls[1]).toEqual(['register', { analytics_stream: 'desktop' }])
    expect(fake.calls[3]).toEqual(['debug', false])
    expect(fake.calls[4]).toEqual(['identify', 'dev-1', { analytics_stream: 'desktop' }])
  })

  it('sends allow-listed events only, sanitized', () => {
    initAnalytics({ projectKey: KEY })
    trackEvent('dashboard_viewed', { surface: 'home', email: 'a@b.c', extra: undefined })
    trackEvent('not_listed')
    expect(fake.calls.filter((c) => c[0] === 'capture')).toEqual([
      ['capture', 'dashboard_viewed', { analytics_stream: 'desktop' }],
    ])
  })

  it('opts out and back in without an opt-in event, identifying again', () => {
    initAnalytics({ projectKey: KEY })
    identifyAnalyticsUser('dev-1')
    fake.calls.length = 0
    setAnalyticsEnabled(false)
    trackEvent('dashboard_viewed', { surface: 'dashboard' })
    reportException(new Error('x'), 'app_boot')
    expect(fake.names()).toEqual(['opt_out_capturing'])
    setAnalyticsEnabled(true)
    expect(fake.calls.slice(1)).toEqual([
      ['opt_in_capturing', { captureEventName: false }],
      ['identify', 'dev-1', { analytics_stream: 'desktop' }],
    ])
  })

  it('never starts when initialised while off; starts later when switched on', () => {
    initAnalytics({ projectKey: KEY, enabled: false })
    identifyAnalyticsUser('dev-2')
    trackEvent('dashboard_viewed', { surface: 'dashboard' })
    expect(fake.calls).toEqual([])
    setAnalyticsEnabled(true)
    expect(fake.names()).toEqual([
      'init',
      'register',
      'clear_opt_in_out_capturing',
      'debug',
      'identify',
      'opt_in_capturing',
      'identify',
    ])
  })

  it('reports exceptions scrubbed, with the stream and the context', () => {
    initAnalytics({ projectKey: KEY })
    const err = new Error('failed for joe@example.org in /home/joe/x')
    err.stack = 'Error: failed\n    at f (http://127.0.0.1:4567/assets/index.js:1:2)'
    reportException(err, 'app_boot')
    const call = fake.calls.find((c) => c[0] === 'captureException')!
    const [, sent, props] = call as [string, Error, Record<string, unknown>]
    expect(sent.message).toBe('failed for [email] in ~/x')
    expect(sent.stack).toBe('Error: failed\n    at f (/assets/index.js:1:2)')
    expect(props).toEqual({ analytics_stream: 'desktop', error_context: 'app_boot' })
  })
})
