import type { DataInspectorSnapshot } from '@/bridge/types'
import { freshDashboard } from '@/test/fakeTransport'
import {
  buildTiles,
  captureInfoLines,
  errorText,
  liveCountText,
  wholeNumber,
} from './inspectorModel'
import { snapshotWith } from './testSnapshots'

describe('inspector tiles', () => {
  it('shows dashes and fallback captions without a dashboard state', () => {
    expect(buildTiles(null)).toEqual([
      { label: 'Cognitive load', value: '—', caption: 'Current model estimate' },
      { label: 'Corrections', value: '—', caption: 'Recent minutes' },
      { label: 'Typing Speed', value: '—', caption: 'CPM' },
      { label: 'Rhythm Score', value: '—', caption: 'Recent variation' },
    ])
  })

  it('derives the load from the fuel level and rounds vitals halves upwards', () => {
    const state = freshDashboard({
      fuelValue: 4,
      gaugeLocked: false,
      vitals: {
        collecting: true,
        typingRhythm: { value: 0.4, unit: 'CV', delta: null, deltaKind: null },
        clickPrecision: { value: 1, unit: 'changes', delta: null, deltaKind: null },
        typingSpeed: { value: 312, unit: 'cpm', delta: null, deltaKind: null },
        correctionRate: { value: 3.5, unit: '%', delta: null, deltaKind: null },
      },
    }) as never
    expect(buildTiles(state).map((t) => [t.value, t.caption])).toEqual([
      ['1.5 / 3.0', 'Current model estimate'],
      ['4', '%'],
      ['312', 'CPM'],
      ['0', 'CV'],
    ])
    const locked = freshDashboard({ fuelValue: 1, gaugeLocked: true }) as never
    expect(buildTiles(locked)[0]).toMatchObject({
      value: '3.0 / 3.0',
      caption: 'Learning from your baseline',
    })
  })

  it('falls back per tile when a state lacks its vitals', () => {
    const partial = { ...freshDashboard(), vitals: { collecting: true } } as never
    expect(buildTiles(partial).map((t) => [t.value, t.caption])).toEqual([
      ['1.5 / 3.0', 'Learning from your baseline'],
      ['—', 'Recent minutes'],
      ['—', 'CPM'],
      ['—', 'Recent variation'],
    ])
  })

  it.each([
    [2.5, '3'],
    [-2.5, '-2'],
    [-0.4, '0'],
    [Number.NaN, '—'],
    [undefined, '—'],
    ['7', '—'],
  ])('whole number of %s is %s', (v, text) => {
    expect(wholeNumber(v)).toBe(text)
  })
})

describe('live count and capture info', () => {
  it.each([
    [120, '50 of 120 shown'],
    [50, '50 shown'],
    [7, '7 shown'],
    [0, '0 shown'],
  ])('%i live events read "%s"', (n, text) => {
    expect(liveCountText(snapshotWith({ events: n }), false)).toBe(text)
  })

  it('reads Loading… before the first answer and a dash after a failed one', () => {
    expect(liveCountText(null, true)).toBe('Loading…')
    expect(liveCountText(null, false)).toBe('—')
  })

  it('shows negative texts without a snapshot and the flags with one', () => {
    expect(captureInfoLines(null).map(([, v]) => v)).toEqual([
      'Not started',
      'Off',
      'On',
      'Not granted',
      '—',
      '—',
    ])
    const snap: DataInspectorSnapshot = snapshotWith({ events: 3 })
    snap.capture = {
      listening: true,
      listenerStarted: true,
      bufferEventCount: 3,
      retainSeconds: 120,
      trackingPaused: true,
      accessibilityGranted: true,
    }
    expect(captureInfoLines(snap)).toEqual([
      ['Listener', 'Armed'],
      ['Capture', 'Active'],
      ['Tracking', 'Paused'],
      ['Accessibility', 'Granted'],
      ['Buffer events', '3'],
      ['Buffer window', '120s'],
    ])
  })

  it('turns errors into their text', () => {
    expect(errorText(new Error('boom'))).toBe('boom')
    expect(errorText('could not find Downloads folder')).toBe('could not find Downloads folder')
    expect(errorText(42)).toBe('42')
  })
})
