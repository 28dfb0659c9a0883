// Draws its children only while the page is on screen. Hidden, they are let go
// (a chart's instance and everything it built for its picture) and made anew from
// the same props when the page shows again; what they show lives above them.
import type { ReactNode } from 'react'
import { usePageShown } from '@/hooks/usePageShown'

export function WhileShown({ children }: { children: ReactNode }) {
  return usePageShown() ? children : null
}
