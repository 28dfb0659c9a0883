// A pass-through in front of the real binary that answers only the commands the
// binary does not have yet (with the records a fresh install would give), so the
// page can finish its boot against the real native side: every other request —
// pages, assets with their CSP, commands, server-sent events — goes to the binary.
import http from 'node:http'
import type { AddressInfo } from 'node:net'
import type { RunningApp } from './binary'
import { defaultState } from './standin'

export interface FillInProxy {
  origin: string
  startUrl: string
  filledIn: string[]
  close(): Promise<void>
}

const fillIns: Record<string, () => unknown> = {
  refresh_permissions: () => ({ accessibilityPermission: 'never' }),
  get_dashboard_state: () => defaultState().dashboard,
}

export async function startFillInProxy(app: RunningApp, missing: string[]): Promise<FillInProxy> {
  const target = new URL(app.origin)
  const answered: string[] = []
  const sockets = new Set<import('node:net').Socket>()

  const server = http.createServer((req, res) => {
    const forward = (body?: Buffer) => {
      const headers = { ...req.headers, host: target.host, authorization: `Bearer ${app.token}` }
      const upstream = http.request(
        { host: target.hostname, port: target.port, path: req.url, method: req.method, headers },
        (up) => {
          res.writeHead(up.statusCode ?? 502, up.headers)
          up.pipe(res)
        },
      )
      upstream.on('error', () => res.destroy())
      res.on('close', () => upstream.destroy())
      upstream.end(body)
    }
    if (req.url === '/ipc/invoke' && req.method === 'POST') {
      const chunks: Buffer[] = []
      req.on('data', (c: Buffer) => chunks.push(c))
      req.on('end', () => {
        const body = Buffer.concat(chunks)
        let cmd = ''
        try {
          cmd = (JSON.parse(body.toString()) as { cmd: string }).cmd
        } catch {
          // let the binary answer malformed bodies
        }
        const fill = missing.includes(cmd) ? fillIns[cmd] : undefined
        if (fill) {
          answered.push(cmd)
          res.writeHead(200, { 'Content-Type': 'application/json' })
          res.end(JSON.stringify({ ok: true, value: fill() }))
        } else {
          forward(body)
        }
      })
      return
    }
    forward()
  })
  server.on('connection', (s) => {
    sockets.add(s)
    s.on('close', () => sockets.delete(s))
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  return {
    origin,
    startUrl: `${origin}/index.html`,
    filledIn: answered,
    async close() {
      for (const s of sockets) s.destroy()
      await new Promise<void>((resolve) => server.close(() => resolve()))
    },
  }
}

export const fillableCommands = Object.keys(fillIns)
