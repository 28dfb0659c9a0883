// A private X server for a test: Xvfb picks a free display and reports it.
import { spawn, type ChildProcess } from 'node:child_process'

export interface XServer {
  display: string
  stop(): Promise<void>
}

export async function startXvfb(): Promise<XServer> {
  const child: ChildProcess = spawn(
    'Xvfb',
    ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  )
  let err = ''
  child.stderr!.on('data', (c) => (err += c))
  const display = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`Xvfb gave no display within 20 s:\n${err}`)),
      20_000,
    )
    let out = ''
    child.stdout!.on('data', (c) => {
      out += c
      const m = out.match(/^(\d+)\n/)
      if (m) {
        clearTimeout(timer)
        resolve(`:${m[1]}`)
      }
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb exited with ${code}:\n${err}`))
    })
  })
  const exited = new Promise<void>((resolve) => child.on('exit', () => resolve()))
  return {
    display,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        await exited
      }
    },
  }
}
