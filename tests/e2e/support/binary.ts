// Starts the real application on the loopback back end in an isolated set of
// folders (HOME and XDG_*), reads the start URL it prints and stops it again.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { repoRoot } from './browser'

export function findBinary(): string | null {
  const candidates = [
    process.env.BRIMCAST_BIN,
    path.join(repoRoot, 'build', 'ci', 'src', 'brimcast'),
    path.join(repoRoot, 'build', 'dev', 'src', 'brimcast'),
  ].filter((p): p is string => typeof p === 'string' && p.length > 0)
  return candidates.find((p) => existsSync(p)) ?? null
}

export interface RunningApp {
  startUrl: string
  origin: string
  token: string
  home: string
  dataDir: string
  configDir: string
  /** POSTs a command to the running app, as the UI would. */
  invoke(cmd: string, args?: Record<string, unknown>, label?: string): Promise<unknown>
  output(): string
  /** Resolves with the exit code once the process has ended. */
  exited: Promise<number | null>
  /** Stops the app; `keepHome` leaves its folders for a restart on the same data. */
  stop(options?: { keepHome?: boolean }): Promise<void>
}

export interface StartOptions {
  /** Added to the app's environment (e.g. DISPLAY for real input access). */
  env?: NodeJS.ProcessEnv
  /** The folders of an earlier run, to restart on the same data. */
  home?: string
}

const START_LINE = /^Brimcast UI: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32}))$/m

export async function startBrimcast(
  binary: string,
  extraArgs: string[] = [],
  options: StartOptions = {},
): Promise<RunningApp> {
  const home = options.home ?? mkdtempSync(path.join(os.tmpdir(), 'brimcast-e2e-home-'))
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    TZ: 'UTC',
  }
  // No DISPLAY unless the caller gives one, no analytics key, no ASan noise about leaks at exit.
  if (process.env.ASAN_OPTIONS) env.ASAN_OPTIONS = process.env.ASAN_OPTIONS
  Object.assign(env, options.env)
  for (const d of ['data', 'config', 'cache', 'state', 'runtime']) {
    const p = path.join(home, d)
    mkdirSync(p, { recursive: true, mode: 0o700 })
  }

  const child: ChildProcess = spawn(binary, ['--backend=loopback', ...extraArgs], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let out = ''
  child.stdout!.on('data', (c) => (out += c))
  child.stderr!.on('data', (c) => (out += c))

  const match = await new Promise<RegExpMatchArray>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start URL within 20 s:\n${out}`)), 20_000)
    const check = () => {
      const m = out.match(START_LINE)
      if (m) {
        clearTimeout(timer)
        resolve(m)
      }
    }
    child.stdout!.on('data', check)
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`brimcast exited with ${code} before printing its URL:\n${out}`))
    })
    check()
  })

  const [, startUrl, port, token] = match as unknown as [string, string, string, string]
  const origin = `http://127.0.0.1:${port}`
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)))

  return {
    startUrl,
    origin,
    token,
    home,
    dataDir: path.join(home, 'data', 'com.brimcast.desktop'),
    configDir: path.join(home, 'config', 'com.brimcast.desktop'),
    async invoke(cmd, args = {}, label = 'main') {
      const res = await fetch(`${origin}/ipc/invoke`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: `Bearer ${token}`,
        },
        body: JSON.stringify({ cmd, args, label }),
      })
      const body = (await res.json()) as {
        ok: boolean
        value?: unknown
        error?: string
      }
      if (!body.ok) throw new Error(body.error)
      return body.value
    },
    output: () => out,
    exited,
    async stop(stopOptions = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
        await exited
        clearTimeout(timer)
      }
      if (!stopOptions.keepHome) rmSync(home, { recursive: true, force: true })
    },
  }
}
