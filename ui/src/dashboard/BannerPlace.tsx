// The place of the dashboard's one status banner, kept from the first paint whether
// a banner shows or not: one that arrives later (the first update check half a
// minute after start, a failing sync, a pause from the tray) then moves nothing
// under the pointer. A banner taller than the place (a long error text wraps) lies
// over the space below it instead of pushing it down.
import type { ReactNode } from 'react'

export function BannerPlace({ children }: { children: ReactNode }) {
  return (
    // A one-line banner: a 2rem badge or button, 0.75rem above and below, 1px borders.
    <div data-banner-place className="relative h-[calc(2rem+1.5rem+2px)] shrink-0">
      <div className="absolute inset-x-0 top-0 z-10">{children}</div>
    </div>
  )
}
