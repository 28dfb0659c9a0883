import { useCallback, useEffect, useState } from 'react'

export type SidebarPreference = 'collapsed' | 'expanded' | 'auto'

const NARROW_QUERY = '(max-width: 1023px)'

/** The sidebar starts collapsed; crossing 1024 px either way collapses it again. */
export function useSidebarCollapse() {
  const [preference, setPreference] = useState<SidebarPreference>('collapsed')

  useEffect(() => {
    if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return
    const mql = window.matchMedia(NARROW_QUERY)
    const onChange = () => setPreference('auto')
    mql.addEventListener('change', onChange)
    return () => mql.removeEventListener('change', onChange)
  }, [])

  const sidebarCollapsed = preference !== 'expanded'
  const toggleSidebarCollapsed = useCallback(() => {
    setPreference((p) => (p === 'expanded' ? 'collapsed' : 'expanded'))
  }, [])

  return { sidebarCollapsed, toggleSidebarCollapsed }
}
