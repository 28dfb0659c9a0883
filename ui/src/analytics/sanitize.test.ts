import { beforeSend, sanitizeEvent, stripLocationProperties } from './sanitize'
import { scrubError, scrubText } from './scrub'

describe('sanitizeEvent', () => {
  it.each<[string, string, Record<string, unknown>, Record<string, string> | null]>([
    ['unknown event is dropped', 'page_clicked', { surface: 'dashboard' }, null],
    ['allowed value passes', 'dashboard_viewed', { surface: 'tray' }, { surface: 'tray' }],
    ['value outside its set is left out', 'dashboard_viewed', { surface: 'home' }, {}],
    [
      'forbidden key is never sent',
      'dashboard_viewed',
      { email: 'a@b.c', surface: 'dashboard' },
      { surface: 'dashboard' },
    ],
    ['key not allowed for the event is left out', 'dashboard_viewed', { step: '1' }, {}],
    ['key without a value set is never sent', 'onboarding_started', { note: 'x' }, {}],
    ['numbers go as text', 'onboarding_step_viewed', { step: 2 }, { step: '2' }],
    ['number outside the set is left out', 'onboarding_step_viewed', { step: 5 }, {}],
    [
      'several keys keep their values',
      'desktop_session_engaged',
      { surface: 'settings', duration_bucket: '60s' },
      { surface: 'settings', duration_bucket: '60s' },
    ],
    [
      '"@" value is dropped',
      'permission_state_observed',
      { permission_type: 'accessibility', state: 'a@b' },
      { permission_type: 'accessibility' },
    ],
    ['URL value is dropped', 'history_range_changed', { range: 'HTTPS://x' }, {}],
    [
      'forbidden feature key is dropped',
      'local_export_failed',
      { error_kind: 'unknown', backspace_rate: 0.2 },
      { error_kind: 'unknown' },
    ],
  ])('%s', (_title, name, props, expected) => {
    const out = sanitizeEvent(name, props)
    if (expected === null) {
      expect(out).toBeNull()
    } else {
      expect(out).toEqual({ name, params: { analytics_stream: 'desktop', ...expected } })
    }
  })
})

describe('before-send hook', () => {
  it('strips the page location and passes events without properties', () => {
    expect(stripLocationProperties(null)).toBeNull()
    expect(stripLocationProperties({ event: 'x' })).toEqual({ event: 'x' })
    const ev = {
      event: 'dashboard_viewed',
      properties: {
        $current_url: 'brimcast://localhost/index.html',
        $host: 'localhost',
        $pathname: '/index.html',
        $referrer: 'r',
        $referring_domain: 'd',
        surface: 'dashboard',
      },
    }
    expect(beforeSend(ev)).toEqual({
      event: 'dashboard_viewed',
      properties: { surface: 'dashboard' },
    })
  })

  it('scrubs messages and stack frames of captured exceptions', () => {
    const ev = {
      event: '$exception',
      properties: {
        $current_url: 'http://127.0.0.1:5000/?token=abc',
        $exception_list: [
          {
            type: 'Error',
            value:
              'cannot open /home/alice/notes.txt for bob@example.com at https://api.example.com/v1?k=1',
            stacktrace: {
              frames: [
                {
                  filename: 'http://127.0.0.1:41234/assets/index-abc.js',
                  function: 'f',
                  lineno: 3,
                },
                { filename: 'file:///Users/carol/app/x.js', function: 'g', lineno: 9 },
              ],
            },
          },
        ],
      },
    }
    const out = beforeSend(ev)!
    const text = JSON.stringify(out)
    expect(text).not.toMatch(/alice|bob@|example\.com|carol|127\.0\.0\.1|https?:|file:|token/)
    expect(out.properties!.$current_url).toBeUndefined()
    const list = out.properties!.$exception_list as {
      value: string
      stacktrace: { frames: { filename: string }[] }
    }[]
    expect(list[0]!.value).toBe('cannot open ~/notes.txt for [email] at /v1')
    expect(list[0]!.stacktrace.frames[0]!.filename).toBe('/assets/index-abc.js')
    expect(list[0]!.stacktrace.frames[1]!.filename).toBe('~/app/x.js')
  })
})

describe('scrubbing', () => {
  it.each([
    ['no personal data stays as is', 'plain failure 42', 'plain failure 42'],
    ['mail address', 'sent to Jane.Doe+x@mail.co.uk', 'sent to [email]'],
    ['root home', 'at /root/.config/x', 'at ~/.config/x'],
    ['windows home', 'C:\\Users\\dave\\file', '~\\file'],
    [
      'stack frame keeps line and column',
      'at f (brimcast://localhost/assets/a.js:12:34)',
      'at f (/assets/a.js:12:34)',
    ],
  ])('%s', (_t, input, expected) => {
    expect(scrubText(input)).toBe(expected)
  })

  it('copies an error with scrubbed message and stack', () => {
    const e = new TypeError('bad /home/eve/x')
    e.stack = 'TypeError: bad /home/eve/x\n    at http://127.0.0.1:9/assets/m.js:1:2'
    const s = scrubError(e)
    expect(s.name).toBe('TypeError')
    expect(s.message).toBe('bad ~/x')
    expect(s.stack).toBe('TypeError: bad ~/x\n    at /assets/m.js:1:2')
    expect(scrubError('x@y.z').message).toBe('[email]')
  })
})
