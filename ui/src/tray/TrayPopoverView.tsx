// The tray popover page: the Today card and a short menu (open the dashboard or the
// settings, the show-on-hover switch, quit). It tells the native side while the
// pointer is over it, so a popover opened by hovering stays open while in use.
import { Check, Eye, LayoutDashboard, Power, Settings, type LucideIcon } from 'lucide-react'
import { useEffect, useMemo, useState, type ReactNode } from 'react'
import { backendBridge } from '@/bridge/backendBridge'
import { focusRing, focusRingInset } from '@/components/ui/focusRing'
import { cn } from '@/lib/cn'
import { createPointerReports } from './pointerReports'
import { TodayWidget } from './TodayWidget'

export const SHOW_ON_HOVER_KEY = 'tray.show_on_hover'

const ignore = () => {}
const wallClockMs = () => Date.now()

/** The popover hides first; the main window opens once the hide has settled either way. */
export async function openMainWindow(route: 'dashboard' | 'settings'): Promise<void> {
  await backendBridge.hideTrayPopover().then(ignore, ignore)
  await backendBridge.showMainWindow(route)
}

function useShowOnHover(): [boolean, (on: boolean) => void] {
  const [showOnHover, setShowOnHover] = useState(true)
  useEffect(() => {
    let mounted = true
    backendBridge.getSettings().then(
      (settings) => {
        if (mounted) setShowOnHover((settings ?? {})[SHOW_ON_HOVER_KEY] !== 'false')
      },
      (e) => console.error('load tray settings', e),
    )
    return () => {
      mounted = false
    }
  }, [])
  const change = (on: boolean) => {
    setShowOnHover(on)
    backendBridge.setSetting(SHOW_ON_HOVER_KEY, on ? 'true' : 'false').catch((e) => {
      console.error('save tray hover setting', e)
      setShowOnHover(!on)
    })
  }
  return [showOnHover, change]
}

const rowClass =
  'flex min-h-[40px] w-full items-center gap-3 px-4 py-[10px] text-left text-[12px] text-ink-hi transition-colors duration-fast hover:bg-surface-input focus-visible:bg-surface-input'

function MenuRow({
  icon: Icon,
  onClick,
  muted = false,
  children,
}: {
  icon: LucideIcon
  onClick: () => void
  muted?: boolean
  children: ReactNode
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(rowClass, focusRingInset, muted && 'text-ink-mid')}
    >
      <Icon className="h-4 w-4 shrink-0 text-ink-mid" aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate">{children}</span>
    </button>
  )
}

// A native checkbox drawn by us: engines that paint checkboxes in the desktop's own
// style (WebKitGTK) otherwise show an unchecked box as a filled dark square.
function HoverCheckbox({ checked, onChange }: { checked: boolean; onChange(on: boolean): void }) {
  return (
    <span className="relative inline-flex h-4 w-4 shrink-0">
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        className={cn(
          'peer m-0 h-4 w-4 cursor-pointer appearance-none rounded-sm border border-ink-low bg-surface-elevated',
          'transition-colors duration-fast checked:border-accent-deep checked:bg-accent-deep',
          focusRing,
        )}
      />
      <Check
        aria-hidden="true"
        strokeWidth={3}
        className="pointer-events-none absolute inset-0 m-auto hidden h-3 w-3 text-ink-hi peer-checked:block"
      />
    </span>
  )
}

export function TrayPopoverView() {
  const [showOnHover, setShowOnHover] = useShowOnHover()
  const pointer = useMemo(
    () =>
      createPointerReports(
        wallClockMs,
        () => void backendBridge.trayPopoverMouseEntered().catch(ignore),
        () => void backendBridge.trayPopoverMouseLeft().catch(ignore),
      ),
    [],
  )
  const open = (route: 'dashboard' | 'settings') => void openMainWindow(route).catch(ignore)

  // The whole page is the popover's content: its main landmark. The window grows
  // with large text up to the work area; what that still cuts off scrolls (the
  // card and the menu keep their height rather than squeeze into the window).
  return (
    <main
      data-screen="tray-popover"
      className="flex h-full w-full flex-col gap-2 overflow-auto bg-background p-3 [&>*]:shrink-0"
      onPointerEnter={pointer.over}
      onPointerMove={pointer.over}
      onMouseEnter={pointer.over}
      onMouseLeave={pointer.left}
    >
      <TodayWidget onOpen={() => open('dashboard')} />
      {/* Positioned like the Today card, so that it still lies over the card's shadow. */}
      <nav
        aria-label="Brimcast menu"
        className="relative overflow-hidden rounded-xl border border-border bg-surface-elevated shadow-card"
      >
        <MenuRow icon={LayoutDashboard} onClick={() => open('dashboard')}>
          Open dashboard
        </MenuRow>
        <MenuRow icon={Settings} onClick={() => open('settings')}>
          Settings
        </MenuRow>
        <label className={cn(rowClass, 'cursor-pointer border-t border-border')}>
          <Eye className="h-4 w-4 shrink-0 text-ink-mid" aria-hidden="true" />
          <span className="min-w-0 flex-1 truncate">Show on hover</span>
          <HoverCheckbox checked={showOnHover} onChange={setShowOnHover} />
        </label>
        <MenuRow icon={Power} muted onClick={() => void backendBridge.quitBrimcast().catch(ignore)}>
          Quit Brimcast
        </MenuRow>
      </nav>
    </main>
  )
}
