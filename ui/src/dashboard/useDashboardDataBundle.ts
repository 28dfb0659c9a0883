// Keeps the dashboard data bundle of one mounted screen. A bundle is shown only for
// the scenario, range and day it was loaded for; while another loads, the empty
// bundle shows. A reload that fails keeps the last good bundle of the same
// scenario, range and day instead of blanking what the user was looking at, and a
// load overtaken by a newer one is dropped.
import { useEffect, useMemo, useRef, useState } from 'react'
import {
  emptyDashboardBundle,
  loadBundleFor,
  type BundleRequest,
  type DashboardDataBundle,
} from './dataBundle'
import { useScenarioId } from './scenarioStore'
import { replaceEqualDeep } from '@/lib/replaceEqualDeep'

export interface BundleHookRequest extends BundleRequest {
  dashboardRevision: number
}

interface Loaded {
  scenarioId: string | null
  range: string
  selectedDay: string
  bundle: DashboardDataBundle
  /** Whether the bundle came from a successful load (not the failure fallback). */
  good: boolean
}

export function useDashboardDataBundle(req: BundleHookRequest): DashboardDataBundle {
  const scenarioId = useScenarioId()
  const [loaded, setLoaded] = useState<Loaded | null>(null)
  const latest = useRef<Loaded | null>(null)
  const vitalsKey = JSON.stringify(req.fallback.vitals)
  const { range, selectedDay, liveState, dashboardRevision } = req
  const { fuelValue, locked } = req.fallback

  useEffect(() => {
    let current = true
    const request: BundleRequest = {
      range,
      selectedDay,
      liveState,
      fallback: {
        vitals: JSON.parse(vitalsKey) as BundleRequest['fallback']['vitals'],
        fuelValue,
        locked,
      },
    }
    void loadBundleFor(request, scenarioId).then(({ bundle, ok }) => {
      if (!current) return
      const prev = latest.current
      const sameView =
        prev !== null &&
        prev.good &&
        prev.scenarioId === scenarioId &&
        prev.range === range &&
        prev.selectedDay === selectedDay
      // On a failed reload the last good history and timeline stay; the state is
      // the newest one all the same.
      const loadedNow: Loaded =
        !ok && sameView
          ? { ...prev, bundle: { ...prev.bundle, state: liveState } }
          : { scenarioId, range, selectedDay, bundle, good: ok }
      // A reload that brings what is already shown keeps it, and the screen is not
      // drawn again: while nothing is captured, every minute's reload does.
      const next = replaceEqualDeep(prev, loadedNow)
      latest.current = next
      setLoaded(next)
    })
    return () => {
      current = false
    }
    // The fallback vitals count by their JSON text.
  }, [scenarioId, dashboardRevision, fuelValue, locked, liveState, range, selectedDay, vitalsKey])

  const empty = useMemo(
    () => emptyDashboardBundle(range, selectedDay, liveState),
    [range, selectedDay, liveState],
  )
  if (
    loaded &&
    loaded.scenarioId === scenarioId &&
    loaded.range === range &&
    loaded.selectedDay === selectedDay
  ) {
    return loaded.bundle
  }
  return empty
}
