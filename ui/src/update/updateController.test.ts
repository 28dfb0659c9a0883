import { deferred } from '@/test/deferred'
import type { UpdateDownloadEvent, UpdateOffer } from '@/bridge/backendBridge'
import { installFakeTransport } from '@/test/fakeTransport'
import {
  bridgeUpdaterPort,
  createUpdateController,
  NO_UPDATE_AVAILABLE,
  type UpdatePatch,
  type UpdaterPort,
  type UpdateState,
} from './updateController'

const offer: UpdateOffer = { rid: 7, currentVersion: '0.1.1', version: '0.2.0', body: 'Faster.' }

// A scripted updater: the check answers `found`, the download replays `events`.
function fakePort(found: UpdateOffer | null = offer, events: UpdateDownloadEvent[] = []) {
  const calls: string[] = []
  const port: UpdaterPort = {
    check: vi.fn(async () => {
      calls.push('check')
      return found
    }),
    download: vi.fn(async (_o, onEvent) => {
      calls.push('download')
      for (const e of events) onEvent(e)
    }),
    install: vi.fn(async () => {
      calls.push('install')
    }),
    restart: vi.fn(async () => {
      calls.push('restart')
    }),
  }
  return { port, calls }
}

// The store's merge of partial states, so tests read what the screens would show.
function merged() {
  let state: UpdateState = { status: 'idle' }
  const seen: UpdateState[] = []
  return {
    onProgress: (p: UpdatePatch) => {
      state = { ...state, ...p }
      seen.push(state)
    },
    seen,
    get state() {
      return state
    },
  }
}

describe('updateController.check', () => {
  it('shares one updater call between concurrent checks', async () => {
    const gate = deferred<UpdateOffer | null>()
    const check = vi.fn(() => gate.promise)
    const c = createUpdateController({ ...fakePort().port, check }, () => 1000)
    const a = c.check(() => {})
    const b = c.check(() => {})
    gate.resolve(offer)
    const [ra, rb] = await Promise.all([a, b])
    expect(check).toHaveBeenCalledTimes(1)
    expect(ra).toBe(rb)
    expect(ra).toEqual({
      status: 'available',
      currentVersion: '0.1.1',
      nextVersion: '0.2.0',
      notes: 'Faster.',
      checkedAt: 1000,
    })
    // Once settled, the next check asks again.
    await c.check(() => {})
    expect(check).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['no update', async () => null, { status: 'idle', checkedAt: 5 }, ['checking']],
    [
      'a failure',
      async () => Promise.reject('feed HTTP 500: down'),
      { status: 'error', error: 'feed HTTP 500: down', checkedAt: 5 },
      ['checking', 'error'],
    ],
    [
      'a thrown Error',
      async () => Promise.reject(new Error('timed out')),
      { status: 'error', error: 'timed out', checkedAt: 5 },
      ['checking', 'error'],
    ],
  ])('%s ends in the right state and never throws', async (_name, check, final, reported) => {
    const c = createUpdateController({ ...fakePort().port, check }, () => 5)
    const m = merged()
    await expect(c.check(m.onProgress)).resolves.toEqual(final)
    expect(m.seen.map((s) => s.status)).toEqual(reported)
  })
})

describe('updateController.downloadInstallAndRelaunch', () => {
  it('holds the percentage at 99 until the download has finished', async () => {
    const { port, calls } = fakePort(offer, [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 995 } },
      { event: 'Progress', data: { chunkLength: 5 } },
      { event: 'Finished' },
    ])
    const c = createUpdateController(port, () => 9)
    await c.check(() => {})
    const m = merged()
    await c.downloadInstallAndRelaunch(m.onProgress)
    expect(m.seen.map((s) => [s.status, s.progressPct])).toEqual([
      ['downloading', 0],
      ['downloading', 99],
      ['downloading', 99],
      ['downloading', 100],
      ['installing', 100],
    ])
    expect(m.state).toMatchObject({ nextVersion: '0.2.0', notes: 'Faster.' })
    expect(calls).toEqual(['check', 'download', 'install', 'restart'])
  })

  it('shows no percentage without a content length until "Finished"', async () => {
    const { port } = fakePort(offer, [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 4096 } },
      { event: 'Finished' },
    ])
    const c = createUpdateController(port)
    await c.check(() => {})
    const m = merged()
    await c.downloadInstallAndRelaunch(m.onProgress)
    expect(m.seen.map((s) => s.progressPct)).toEqual([undefined, undefined, 100, 100])
  })

  it('checks first when nothing is on offer, and fails when the check finds nothing', async () => {
    const { port, calls } = fakePort(null)
    const c = createUpdateController(port)
    await expect(c.downloadInstallAndRelaunch(() => {})).rejects.toThrow(NO_UPDATE_AVAILABLE)
    expect(calls).toEqual(['check'])
  })

  it('forgets the offer after a failed download, so the next attempt checks again', async () => {
    const { port, calls } = fakePort()
    port.download = vi.fn(async () => Promise.reject('the update signature does not verify'))
    const c = createUpdateController(port)
    await c.check(() => {})
    await expect(c.downloadInstallAndRelaunch(() => {})).rejects.toBe(
      'the update signature does not verify',
    )
    await expect(c.downloadInstallAndRelaunch(() => {})).rejects.toBe(
      'the update signature does not verify',
    )
    expect(calls.filter((x) => x === 'check')).toHaveLength(2)
    expect(port.install).not.toHaveBeenCalled()
  })

  it('lets a check run during a download, and the download keeps reporting afterwards', async () => {
    const started = deferred<void>()
    const release = deferred<void>()
    const { port } = fakePort()
    port.download = vi.fn(async (_o, onEvent) => {
      onEvent({ event: 'Started', data: { contentLength: 100 } })
      started.resolve()
      await release.promise
      onEvent({ event: 'Progress', data: { chunkLength: 50 } })
      onEvent({ event: 'Finished' })
    })
    const c = createUpdateController(port)
    await c.check(() => {})
    const m = merged()
    const install = c.downloadInstallAndRelaunch(m.onProgress)
    const again = c.downloadInstallAndRelaunch(m.onProgress)
    await started.promise
    port.check = vi.fn(async () => null)
    m.onProgress(await c.check(m.onProgress))
    expect(m.state.status).toBe('idle')
    release.resolve()
    await Promise.all([install, again])
    expect(port.download).toHaveBeenCalledTimes(1)
    expect(m.seen.slice(-3).map((s) => [s.status, s.progressPct])).toEqual([
      ['downloading', 50],
      ['downloading', 100],
      ['installing', 100],
    ])
  })
})

describe('the bridge updater port', () => {
  it('passes the offer id, keeps only its own events and ends with "Finished"', async () => {
    const fake = installFakeTransport()
    fake.handlers['plugin:updater|check'] = () => ({
      rid: 3,
      currentVersion: '0.1.1',
      version: '0.2.0',
      body: 'Notes',
      date: '2026-12-01T00:00:00Z',
    })
    fake.handlers['plugin:updater|download'] = () => {
      fake.emit('updater://download-progress', { rid: 3, event: 'Started', data: {} })
      fake.emit('updater://download-progress', {
        rid: 9,
        event: 'Progress',
        data: { chunkLength: 1 },
      })
      fake.emit('updater://download-progress', {
        rid: 3,
        event: 'Progress',
        data: { chunkLength: 8 },
      })
      return null
    }
    const found = await bridgeUpdaterPort.check()
    expect(found).toMatchObject({ rid: 3, version: '0.2.0', body: 'Notes' })
    const events: UpdateDownloadEvent[] = []
    await bridgeUpdaterPort.download(found!, (e) => events.push(e))
    expect(events.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished'])
    expect(fake.listenerCount('updater://download-progress')).toBe(0)
    fake.handlers['plugin:updater|install'] = () => null
    await bridgeUpdaterPort.install(found!)
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:updater|check', { timeout: 30000 }],
      ['plugin:updater|download', { rid: 3, timeout: 120000 }],
      ['plugin:updater|install', { rid: 3 }],
    ])
  })

  it('answers no offer for a null check', async () => {
    const fake = installFakeTransport()
    fake.handlers['plugin:updater|check'] = () => null
    await expect(bridgeUpdaterPort.check()).resolves.toBeNull()
  })
})
