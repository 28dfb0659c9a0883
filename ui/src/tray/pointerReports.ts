// Throttles the popover's "pointer is over me" reports to the native side: at most
// one per 120 ms however fast the pointer moves, and an entry right after a leave
// is reported at once so the native hide timer is cancelled without delay.
export const POINTER_REPORT_GAP_MS = 120

export interface PointerReports {
  /** Pointer enter, pointer move and mouse enter all come here. */
  over(): void
  left(): void
}

export function createPointerReports(
  now: () => number,
  entered: () => void,
  left: () => void,
): PointerReports {
  let last = 0
  return {
    over() {
      const t = now()
      if (t - last < POINTER_REPORT_GAP_MS) return
      last = t
      entered()
    },
    left() {
      last = 0
      left()
    },
  }
}
