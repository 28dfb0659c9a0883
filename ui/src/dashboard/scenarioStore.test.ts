import { act, renderHook } from '@testing-library/react'
import {
  getScenarioId,
  reloadScenarioFromStorage,
  SCENARIO_STORAGE_KEY,
  setScenarioId,
  useScenarioId,
} from './scenarioStore'

beforeEach(() => {
  localStorage.clear()
  reloadScenarioFromStorage()
})

// Another window writes the key; the browser tells this one with a "storage" event.
function otherWindowWrites(value: string | null) {
  if (value === null) localStorage.removeItem(SCENARIO_STORAGE_KEY)
  else localStorage.setItem(SCENARIO_STORAGE_KEY, value)
  window.dispatchEvent(new StorageEvent('storage', { key: SCENARIO_STORAGE_KEY, newValue: value }))
}

describe('chosen scenario', () => {
  it.each([
    ['a valid id', 'deadline-spike', 'deadline-spike'],
    ['an unknown id', 'day99', null],
    ['the live-data choice', 'live-data', null],
  ])('reads %s from storage at start', (_n, stored, expected) => {
    localStorage.setItem(SCENARIO_STORAGE_KEY, stored)
    reloadScenarioFromStorage()
    expect(getScenarioId()).toBe(expected)
  })

  it('follows a choice made in another window and notifies only on a change', () => {
    const renders: (string | null)[] = []
    const { result } = renderHook(() => {
      const id = useScenarioId()
      renders.push(id)
      return id
    })
    act(() => otherWindowWrites('sync-failing'))
    expect(result.current).toBe('sync-failing')
    const count = renders.length
    act(() => otherWindowWrites('sync-failing'))
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'brimcast-dev-state' }))
    })
    expect(renders.length).toBe(count)
    act(() => otherWindowWrites(null))
    expect(result.current).toBeNull()
  })

  it('stores a choice and removes the key for live data', () => {
    setScenarioId('day30-full-data')
    expect(localStorage.getItem(SCENARIO_STORAGE_KEY)).toBe('day30-full-data')
    setScenarioId('not-a-scenario')
    expect(localStorage.getItem(SCENARIO_STORAGE_KEY)).toBeNull()
    expect(getScenarioId()).toBeNull()
  })
})
