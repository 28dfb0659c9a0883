// A private X server for one suite, so the real binary's input access is real: the
// server picks a free display number itself (-displayfd) and is stopped afterwards.
import { spawn, type ChildProcess } from 'node:child_process'
import type { Readable } from 'node:stream'

export interface XServer {
  /** The value for DISPLAY, e.g. ":12". */
  display: string
  stop(): Promise<void>
}

/** Starts Xvfb with `extraArgs` appended (["-extension", "RECORD"] leaves RECORD out). */
export async function startXvfb(extraArgs: string[] = []): Promise<XServer> {
  // -noreset: the server would otherwise reset whenever its last client leaves and
  // drop the connections being set up at that moment.
  const child: ChildProcess = spawn(
    'Xvfb',
    [
      '-displayfd',
      '3',
      '-screen',
      '0',
      '1280x1024x24',
      '-nolisten',
      'tcp',
      '-noreset',
      ...extraArgs,
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  )
  let log = ''
  child.stderr!.on('data', (c) => (log += c))
  const displayPipe = child.stdio[3] as Readable
  const number = await new Promise<string>((resolve, reject) => {
    let text = ''
    const timer = setTimeout(
      () => reject(new Error(`Xvfb did not start within 20 s:\n${log}`)),
      20_000,
    )
    displayPipe.on('data', (c) => {
      text += c
      if (text.includes('\n')) {
        clearTimeout(timer)
        resolve(text.trim())
      }
    })
    child.on('error', (e) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb could not be started: ${e.message}`))
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb exited with ${code}:\n${log}`))
    })
  })
  const exited = new Promise<void>((resolve) => child.on('exit', () => resolve()))
  return {
    display: `:${number}`,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        await exited
      }
    },
  }
}
