import { act, renderHook } from '@testing-library/react'
import { PRESS_GUARD_MS, usePressGuard } from './usePressGuard'

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

function guarded(shown: unknown) {
  const handler = vi.fn()
  const hook = renderHook(({ key }) => usePressGuard(key), { initialProps: { key: shown } })
  const press = () => hook.result.current.guard(handler)()
  return { hook, handler, press }
}

describe('usePressGuard', () => {
  it('takes presses once the content has been shown the guard time and painted', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] })
    const { hook, handler, press } = guarded(1)
    press()
    await act(() => vi.advanceTimersByTimeAsync(PRESS_GUARD_MS - 1))
    press()
    expect(handler).not.toHaveBeenCalled()
    expect(hook.result.current.armed).toBe(false)

    await act(() => vi.advanceTimersByTimeAsync(1))
    press()
    expect(handler).toHaveBeenCalledTimes(1)
    expect(hook.result.current.armed).toBe(true)

    // New content under the pointer: guarded again from the moment it is committed.
    hook.rerender({ key: 2 })
    press()
    expect(hook.result.current.armed).toBe(false)
    await act(() => vi.advanceTimersByTimeAsync(PRESS_GUARD_MS))
    press()
    expect(handler).toHaveBeenCalledTimes(2)
  })

  it('waits for the first paint when that comes later, and forever on a page not drawn', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const { handler, press } = guarded('dialog open')

    await act(() => vi.advanceTimersByTimeAsync(10 * PRESS_GUARD_MS))
    press()
    expect(handler).not.toHaveBeenCalled()

    // The window is drawn at last: one frame begins the paint, the next follows it.
    act(() => frames.shift()!(0))
    press()
    expect(handler).not.toHaveBeenCalled()
    act(() => frames.shift()!(16))
    press()
    expect(handler).toHaveBeenCalledTimes(1)
  })
})
