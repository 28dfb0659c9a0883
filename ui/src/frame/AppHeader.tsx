import { useWindowDrag } from '@/hooks/useWindowDrag'
import { useStore } from '@/store'
import { CaptureStatusPill } from './CaptureStatusPill'
import { capturePillKind, capturePillText } from './capturePill'
import { ResearchPreviewPopover } from './ResearchPreviewPopover'

export function AppHeader() {
  const bannerAccessibility = useStore((s) => s.bannerAccessibility)
  const accessibilityPermission = useStore((s) => s.accessibilityPermission)
  const trackingPaused = useStore((s) => s.trackingPaused)
  const savingPaused = useStore((s) => s.savingPaused)
  const onMouseDown = useWindowDrag()
  const kind = capturePillKind({
    bannerAccessibility,
    accessibilityPermission,
    trackingPaused,
    savingPaused,
  })
  const text = capturePillText[kind]

  return (
    <header
      data-drag-region
      onMouseDown={onMouseDown}
      className="titlebar-drag relative z-40 flex items-center justify-between border-b border-border bg-surface/[0.88] px-5 pb-3 backdrop-blur-[12px]"
    >
      {/* The capture state is announced as it changes. */}
      <div role="status" className="flex min-w-0 items-center gap-3 truncate">
        <CaptureStatusPill kind={kind} label={text.label} />
        <p className="hidden truncate text-caption text-ink-mid md:inline">{text.detail}</p>
      </div>
      <div className="no-drag flex items-center gap-2">
        <ResearchPreviewPopover />
      </div>
    </header>
  )
}
