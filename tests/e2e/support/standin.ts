// A stand-in for the native side that speaks the loopback back end's contract
// (token + cookie, /ipc/invoke, server-sent /ipc/events, the built UI with the
// production CSP) over scripted state. It reaches states the real binary only
// reaches after onboarding, a granted permission or a paused tracker.
import { randomBytes } from 'node:crypto'
import { existsSync, readFileSync } from 'node:fs'
import http from 'node:http'
import type { AddressInfo } from 'node:net'
import path from 'node:path'
import { repoRoot } from './browser'

export const distDir = path.join(repoRoot, 'ui', 'dist')

export const productionCsp =
  "default-src 'self'; script-src 'self'; connect-src 'self' https://us.i.posthog.com https://us-assets.i.posthog.com; img-src 'self' data:; style-src 'self' 'unsafe-inline'"

const mime: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
}

export interface StandInState {
  lifecycle: Record<string, unknown>
  settings: Record<string, string>
  dashboard: Record<string, unknown>
}

export interface InvokeCall {
  cmd: string
  args: Record<string, unknown>
  label: string
}

export interface StandIn {
  origin: string
  startUrl: string
  token: string
  state: StandInState
  calls: InvokeCall[]
  /** Sends an event to one window label, or to all when `label` is omitted. */
  emit(event: string, payload: unknown, label?: string): void
  subscriberLabels(): string[]
  close(): Promise<void>
}

/** The lifecycle of an install that finished onboarding with input access granted. */
export const onboardedLifecycle = {
  onboardingComplete: true,
  accessibilityPermission: 'granted',
  trayState: 'active',
}

export function defaultState(): StandInState {
  return {
    lifecycle: {
      onboardingComplete: false,
      launchOnLogin: false,
      trackingPaused: false,
      accessibilityPermission: 'never',
      syncStatus: 'never',
      trayState: 'permission',
    },
    settings: { analytics_enabled: 'true', onboarding_complete: 'false' },
    dashboard: {
      deviceId: '3b0f5a3e-9d2c-4f57-8c1e-2a6b7d8e9f01',
      installedAtUtc: 1_781_373_600,
      journeyDay: 0,
      gaugeLocked: true,
      gaugeState: 'locked',
      fuelValue: 4,
      fuelComparison: 'unknown',
      fuelComparisonCopy: 'Learning your usual rhythm for this time of day',
      confidence: 0,
      vitals: { collecting: true },
      chartEmpty: true,
      modelLine: [],
      syncStatus: 'never',
      lastSyncSuccessAtUtc: null,
      founderEmail: null,
    },
  }
}

/** A day's history with no scored slot, shaped like the native reply. */
export function emptyHistory(range: unknown, selectedDay: unknown) {
  const day = typeof selectedDay === 'string' ? selectedDay : '2026-06-13'
  return {
    range: range === 'week' || range === 'month' ? range : 'day',
    selectedDay: day,
    periodStartDay: day,
    periodEndDay: day,
    periodLabel: day,
    canGoBack: true,
    canGoForward: false,
    summary: {
      loadScore: null,
      band: null,
      subLabel: 'No active data for this period.',
      evidenceLabel: 'No active data',
    },
    points: [],
  }
}

/** A scripted command: its value is the reply, a thrown text the rejection; it may answer later. */
export type StandInCommand = (
  args: Record<string, unknown>,
  state: StandInState,
  emit: (event: string, payload: unknown, label?: string) => void,
) => unknown

export async function startStandIn(
  patch: Partial<StandInState> = {},
  extraCommands: Record<string, StandInCommand> = {},
): Promise<StandIn> {
  if (!existsSync(path.join(distDir, 'index.html'))) {
    throw new Error(`no UI build in ${distDir}: run "npm run build" in ui/ first`)
  }
  const base = defaultState()
  const state: StandInState = {
    lifecycle: { ...base.lifecycle, ...patch.lifecycle },
    settings: { ...base.settings, ...patch.settings },
    dashboard: { ...base.dashboard, ...patch.dashboard },
  }
  const token = randomBytes(16).toString('hex')
  const calls: InvokeCall[] = []
  const subscribers = new Set<{ label: string; res: http.ServerResponse }>()
  let port = 0

  const send = (label: string | undefined, event: string, payload: unknown) => {
    for (const s of subscribers) {
      if (label === undefined || s.label === label) {
        s.res.write(`event: ${event}\ndata: ${JSON.stringify(payload)}\n\n`)
      }
    }
  }

  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_settings: () => state.settings,
    set_setting: (a) => {
      state.settings[String(a.key)] = String(a.value)
      return null
    },
    get_lifecycle_state: () => state.lifecycle,
    refresh_permissions: () => ({
      accessibilityPermission: state.lifecycle.accessibilityPermission,
    }),
    get_dashboard_state: () => state.dashboard,
    show_main_window: (a) => {
      const route = typeof a.route === 'string' ? a.route : null
      if (route !== null) send('main', 'app://navigate', { route })
      return null
    },
    open_external_url: () => null,
    'plugin:window|start_dragging': () => null,
    'plugin:updater|check': () => null,
    'plugin:app|version': () => '0.1.1',
    get_cognitive_load_history: (a) => emptyHistory(a.range, a.selectedDay),
    get_dashboard_timeline: (a) => ({ range: a.range ?? 'today', points: [] }),
    set_tracking_paused: (a) => {
      state.lifecycle.trackingPaused = a.paused === true
      return a.paused === true
    },
  }
  for (const [name, h] of Object.entries(extraCommands)) {
    commands[name] = (a) => h(a, state, (event, payload, label) => send(label, event, payload))
  }

  const authorised = (req: http.IncomingMessage) => {
    const bearer = req.headers.authorization === `Bearer ${token}`
    const cookie = (req.headers.cookie ?? '')
      .split(';')
      .some((c) => c.trim() === `brimcast_token=${token}`)
    return bearer || cookie
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', `http://127.0.0.1:${port}`)
    const host = req.headers.host
    if (host !== `127.0.0.1:${port}` && host !== `localhost:${port}`) {
      res.writeHead(403).end()
      return
    }
    if (url.pathname === '/' && url.searchParams.get('token') === token) {
      res.writeHead(302, {
        'Set-Cookie': `brimcast_token=${token}; Path=/; HttpOnly; SameSite=Strict`,
        Location: '/index.html',
      })
      res.end()
      return
    }
    if (!authorised(req)) {
      res.writeHead(401).end()
      return
    }
    if (url.pathname === '/ipc/invoke' && req.method === 'POST') {
      let body = ''
      req.on('data', (c) => (body += c))
      req.on('end', async () => {
        let reply: unknown
        try {
          const msg = JSON.parse(body) as {
            cmd: string
            args?: Record<string, unknown>
            label?: string
          }
          calls.push({
            cmd: msg.cmd,
            args: msg.args ?? {},
            label: msg.label ?? 'main',
          })
          const h = commands[msg.cmd]
          reply = h
            ? { ok: true, value: (await h(msg.args ?? {})) ?? null }
            : { ok: false, error: `Command ${msg.cmd} not found` }
        } catch (e) {
          reply = { ok: false, error: String(e) }
        }
        res.writeHead(200, {
          'Content-Type': 'application/json',
          'Cache-Control': 'no-store',
        })
        res.end(JSON.stringify(reply))
      })
      return
    }
    if (url.pathname === '/ipc/events') {
      res.writeHead(200, {
        'Content-Type': 'text/event-stream',
        'Cache-Control': 'no-store',
      })
      res.write('retry: 1000\n\n')
      const sub = { label: url.searchParams.get('label') ?? 'main', res }
      subscribers.add(sub)
      req.on('close', () => subscribers.delete(sub))
      return
    }
    const rel = path.normalize(url.pathname === '/' ? '/index.html' : url.pathname)
    const file = path.join(distDir, rel)
    if (!file.startsWith(distDir + path.sep) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, {
      'Content-Type': mime[path.extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': productionCsp,
      'Cache-Control': 'no-cache',
    })
    res.end(readFileSync(file))
  })

  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  port = (server.address() as AddressInfo).port
  const origin = `http://127.0.0.1:${port}`
  return {
    origin,
    startUrl: `${origin}/?token=${token}`,
    token,
    state,
    calls,
    emit: (event, payload, label) => send(label, event, payload),
    subscriberLabels: () => [...subscribers].map((s) => s.label),
    async close() {
      for (const s of subscribers) s.res.end()
      const closed = new Promise<void>((resolve) => server.close(() => resolve()))
      // Idle keep-alive sockets of closed pages must not hold the close up.
      server.closeAllConnections()
      await closed
    },
  }
}
