// The only module that touches the native transport. Two back ends exist:
//  - the desktop shell injects `window.__BRIMCAST_BRIDGE__` before the page runs
//    (invoke/listen; the native side delivers events through its `dispatch`);
//  - the loopback back end serves the page over 127.0.0.1: commands are POSTed to
//    /ipc/invoke and events arrive as server-sent events from /ipc/events. An
//    invoke needs the token as a Bearer header: the server writes it into every
//    page it serves (a meta tag), so a reload or a second window has it too; the
//    cookie set by the start URL opens the pages and the event stream.

export type Unlisten = () => void
export type EventHandler = (payload: unknown) => void

export interface InjectedBridge {
  transport?: string
  label?: string
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: EventHandler): Promise<Unlisten> | Unlisten
}

declare global {
  interface Window {
    __BRIMCAST_BRIDGE__?: InjectedBridge
  }
}

export interface Transport {
  readonly kind: 'gtk' | 'loopback'
  readonly label: string
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: EventHandler): Promise<Unlisten>
}

/** The window label the page belongs to, derived from its query. */
export function labelFromSearch(search: string): 'main' | 'tray-popover' {
  return new URLSearchParams(search).get('trayPopover') === 'today' ? 'tray-popover' : 'main'
}

function errorText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value instanceof Error) return value.message
  try {
    return JSON.stringify(value)
  } catch {
    return String(value)
  }
}

function injectedTransport(bridge: InjectedBridge, fallbackLabel: string): Transport {
  return {
    kind: 'gtk',
    label: bridge.label ?? fallbackLabel,
    async invoke(cmd, args = {}) {
      try {
        return await bridge.invoke(cmd, args)
      } catch (e) {
        // Rejections carry the native error text unchanged.
        throw typeof e === 'string' ? e : errorText(e)
      }
    },
    async listen(event, handler) {
      return await bridge.listen(event, handler)
    },
  }
}

interface LoopbackOptions {
  label: string
  token: string | null
  fetchImpl?: typeof fetch
  EventSourceImpl?: typeof EventSource
  /** Base URL of the loopback server; the page's own origin by default. */
  base?: string
}

export function loopbackTransport(opts: LoopbackOptions): Transport {
  const doFetch = opts.fetchImpl ?? ((...a: Parameters<typeof fetch>) => fetch(...a))
  const ES = opts.EventSourceImpl ?? (typeof EventSource !== 'undefined' ? EventSource : undefined)
  const base = opts.base ?? ''
  const handlers = new Map<string, Set<EventHandler>>()
  const attached = new Set<string>()
  let source: EventSource | null = null
  let ready: Promise<void> | null = null

  function ensureSource(): Promise<void> {
    if (ready) return ready
    if (!ES) return Promise.resolve()
    const url = `${base}/ipc/events?label=${encodeURIComponent(opts.label)}`
    // EventSource cannot set headers: the cookie of the start URL authorises it.
    source = new ES(url, { withCredentials: true })
    ready = new Promise<void>((resolve) => {
      const done = () => resolve()
      source!.addEventListener('open', done, { once: true })
      source!.addEventListener('error', done, { once: true })
      setTimeout(done, 3000)
    })
    return ready
  }

  function attach(event: string) {
    if (!source || attached.has(event)) return
    attached.add(event)
    source.addEventListener(event, (msg: Event) => {
      const data = (msg as MessageEvent).data
      let payload: unknown = null
      if (typeof data === 'string' && data.length > 0) {
        try {
          payload = JSON.parse(data)
        } catch {
          payload = data
        }
      }
      // One failing handler must not keep the event from the others.
      for (const h of [...(handlers.get(event) ?? [])]) {
        try {
          h(payload)
        } catch (e) {
          console.error(`handler of ${event} failed`, e)
        }
      }
    })
  }

  return {
    kind: 'loopback',
    label: opts.label,
    async invoke(cmd, args = {}) {
      const headers: Record<string, string> = { 'Content-Type': 'application/json' }
      if (opts.token) headers.Authorization = `Bearer ${opts.token}`
      let res: Response
      try {
        res = await doFetch(`${base}/ipc/invoke`, {
          method: 'POST',
          headers,
          credentials: 'same-origin',
          body: JSON.stringify({ cmd, args, label: opts.label }),
        })
      } catch (e) {
        throw errorText(e)
      }
      let body: unknown
      try {
        body = await res.json()
      } catch {
        throw `HTTP ${res.status}`
      }
      const reply = body as { ok?: unknown; value?: unknown; error?: unknown }
      if (res.ok && reply && reply.ok === true) return reply.value ?? null
      if (reply && typeof reply.error === 'string') throw reply.error
      throw `HTTP ${res.status}`
    },
    async listen(event, handler) {
      let set = handlers.get(event)
      if (!set) handlers.set(event, (set = new Set()))
      set.add(handler)
      const pending = ensureSource()
      attach(event)
      await pending
      return () => {
        handlers.get(event)?.delete(handler)
      }
    },
  }
}

/** The token the server wrote into the page. */
export function tokenFromDocument(doc: Document): string | null {
  const meta = doc.querySelector('meta[name="brimcast-token"]')
  const token = meta?.getAttribute('content') ?? ''
  return token.length > 0 ? token : null
}

/** Reads the page's token and removes a start URL's token from the address bar. */
function takeToken(): string | null {
  const url = new URL(window.location.href)
  const fromUrl = url.searchParams.get('token')
  if (fromUrl !== null) {
    url.searchParams.delete('token')
    try {
      window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash)
    } catch {
      // Not fatal: the token stays visible in the address bar.
    }
  }
  return tokenFromDocument(document) ?? fromUrl
}

function selectTransport(): Transport {
  const label = labelFromSearch(window.location.search)
  if (window.__BRIMCAST_BRIDGE__) return injectedTransport(window.__BRIMCAST_BRIDGE__, label)
  return loopbackTransport({ label, token: takeToken() })
}

let current: Transport | null = null

/** The page's transport, chosen on first use. */
export function transport(): Transport {
  if (!current) current = selectTransport()
  return current
}

/** Replaces the transport (tests). */
export function setTransport(t: Transport | null): void {
  current = t
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>
}

export function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return transport().listen(event, handler)
}

export function currentLabel(): string {
  return transport().label
}
