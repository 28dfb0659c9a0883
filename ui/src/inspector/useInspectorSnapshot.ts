// Polls the data inspector snapshot once a second while the screen is open. Polls
// never overlap: a tick that finds one in flight is skipped, so an older reply can
// never replace a newer one, and nothing is polled or stored after unmounting.
import { useCallback, useEffect, useRef, useState } from 'react'
import { backendBridge } from '@/bridge/backendBridge'
import type { DataInspectorSnapshot } from '@/bridge/types'
import { errorText, POLL_INTERVAL_MS } from './inspectorModel'

export interface InspectorSnapshotState {
  snap: DataInspectorSnapshot | null
  error: string | null
  loading: boolean
  refresh: () => Promise<void>
}

export function useInspectorSnapshot(): InspectorSnapshotState {
  const [snap, setSnap] = useState<DataInspectorSnapshot | null>(null)
  const [error, setError] = useState<string | null>(null)
  const [loading, setLoading] = useState(true)
  const inFlight = useRef<Promise<void> | null>(null)
  const mounted = useRef(false)

  const refresh = useCallback((): Promise<void> => {
    if (inFlight.current) return inFlight.current
    const poll = (async () => {
      try {
        const next = await backendBridge.getDataInspectorSnapshot(null, null)
        if (!mounted.current) return
        setSnap(next)
        setError(null)
      } catch (e) {
        if (!mounted.current) return
        setError(errorText(e))
      } finally {
        inFlight.current = null
        if (mounted.current) setLoading(false)
      }
    })()
    inFlight.current = poll
    return poll
  }, [])

  useEffect(() => {
    mounted.current = true
    const first = setTimeout(() => void refresh(), 0)
    const every = setInterval(() => {
      if (!inFlight.current) void refresh()
    }, POLL_INTERVAL_MS)
    return () => {
      mounted.current = false
      clearTimeout(first)
      clearInterval(every)
    }
  }, [refresh])

  return { snap, error, loading, refresh }
}
