import { labelFromSearch, loopbackTransport, tokenFromDocument } from './shell'

class FakeEventSource {
  static last: FakeEventSource | null = null
  listeners = new Map<string, ((e: Event) => void)[]>()
  constructor(
    public url: string,
    public init?: EventSourceInit,
  ) {
    FakeEventSource.last = this
  }
  addEventListener(name: string, fn: (e: Event) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn])
  }
  fire(name: string, data?: string) {
    for (const fn of this.listeners.get(name) ?? []) fn(new MessageEvent(name, { data }))
  }
}

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  })
}

describe('labelFromSearch', () => {
  it.each([
    ['', 'main'],
    ['?trayPopover=today', 'tray-popover'],
    ['?token=abc&trayPopover=today', 'tray-popover'],
    ['?trayPopover=tomorrow', 'main'],
  ])('%s → %s', (search, label) => {
    expect(labelFromSearch(search)).toBe(label)
  })
})

describe('tokenFromDocument', () => {
  it.each([
    ['<meta name="brimcast-token" content="abc123">', 'abc123'],
    ['<meta name="brimcast-token" content="">', null],
    ['<meta name="other" content="abc123">', null],
    ['', null],
  ])('%s → %s', (head, token) => {
    const doc = document.implementation.createHTMLDocument('page')
    doc.head.innerHTML = head
    expect(tokenFromDocument(doc)).toBe(token)
  })
})

describe('loopback transport', () => {
  it('posts the command with the token and hands back the value', async () => {
    const fetchImpl = vi.fn(async () => jsonResponse(200, { ok: true, value: { a: 1 } }))
    const t = loopbackTransport({ label: 'main', token: 'f'.repeat(32), fetchImpl })
    await expect(t.invoke('get_settings', {})).resolves.toEqual({ a: 1 })
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('/ipc/invoke')
    expect(init.method).toBe('POST')
    expect((init.headers as Record<string, string>).Authorization).toBe(`Bearer ${'f'.repeat(32)}`)
    expect(JSON.parse(init.body as string)).toEqual({
      cmd: 'get_settings',
      args: {},
      label: 'main',
    })
  })

  it('rejects with the native error text, or the status when there is none', async () => {
    const replies = [
      jsonResponse(200, { ok: false, error: 'Command nope not found' }),
      new Response('unauthorized', { status: 401 }),
    ]
    const fetchImpl = vi.fn(async () => replies.shift()!)
    const t = loopbackTransport({ label: 'main', token: null, fetchImpl })
    await expect(t.invoke('nope')).rejects.toBe('Command nope not found')
    await expect(t.invoke('x')).rejects.toBe('HTTP 401')
    const init = (fetchImpl.mock.calls[1] as unknown as [string, RequestInit])[1]
    expect((init.headers as Record<string, string>).Authorization).toBeUndefined()
  })

  it('delivers server-sent events to the listeners of their name', async () => {
    const t = loopbackTransport({
      label: 'tray-popover',
      token: null,
      fetchImpl: vi.fn(),
      EventSourceImpl: FakeEventSource as unknown as typeof EventSource,
    })
    const got: unknown[] = []
    const p = t.listen('app://navigate', (x) => got.push(x))
    const es = FakeEventSource.last!
    expect(es.url).toBe('/ipc/events?label=tray-popover')
    es.fire('open')
    const unlisten = await p
    es.fire('app://navigate', '{"route":"settings"}')
    es.fire('app://dashboard-updated', '{}')
    es.fire('app://navigate', 'null')
    unlisten()
    es.fire('app://navigate', '{"route":"dashboard"}')
    expect(got).toEqual([{ route: 'settings' }, null])
  })
})
