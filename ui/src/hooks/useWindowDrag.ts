import { useCallback, type MouseEvent } from 'react'
import { backendBridge } from '@/bridge/backendBridge'

const interactive =
  'button, a, input, select, textarea, [role="button"], [contenteditable=""], [contenteditable="true"]'

/** Whether a press on this target must not start a window drag. */
export function isDragExempt(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true
  if (target.closest('.no-drag')) return true
  if (target.closest(interactive)) return true
  if (target instanceof HTMLElement && target.isContentEditable) return true
  return false
}

export function startWindowDrag(
  e: Pick<MouseEvent, 'button' | 'defaultPrevented' | 'target' | 'preventDefault'>,
): boolean {
  if (e.button !== 0 || e.defaultPrevented) return false
  if (isDragExempt(e.target)) return false
  e.preventDefault()
  try {
    // A refusal, now or later, is not the user's concern.
    backendBridge.startDragging().catch(() => {})
  } catch {
    // ignored
  }
  return true
}

/** A mouse-down handler that turns a press on empty window chrome into a window drag. */
export function useWindowDrag() {
  return useCallback((e: MouseEvent) => {
    startWindowDrag(e)
  }, [])
}
