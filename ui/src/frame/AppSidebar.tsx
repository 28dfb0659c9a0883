import {
  ChartColumn,
  CircleQuestionMark,
  Gauge,
  PanelLeftClose,
  PanelLeftOpen,
  Settings,
  ShieldCheck,
  type LucideIcon,
} from 'lucide-react'
import { BrandMark } from '@/components/ui/brand-mark'
import { focusRing } from '@/components/ui/focusRing'
import { useWindowDrag } from '@/hooks/useWindowDrag'
import { cn } from '@/lib/cn'
import { useStore, type ActiveWindow } from '@/store'

interface NavEntry {
  label: string
  icon: LucideIcon
  target: ActiveWindow
}

export const navigationEntries: readonly NavEntry[] = [
  { label: 'Dashboard', icon: Gauge, target: 'dashboard' },
  { label: 'Data Inspector', icon: ChartColumn, target: 'raw-log' },
  { label: 'Settings', icon: Settings, target: 'settings' },
]

/** The entry the sidebar highlights; its label also names the screen shown. */
export function currentNavigationEntry(active: ActiveWindow): NavEntry {
  const target = active === 'raw-log' || active === 'settings' ? active : 'dashboard'
  return navigationEntries.find((e) => e.target === target) ?? navigationEntries[0]!
}

export interface AppSidebarProps {
  collapsed: boolean
  onToggleCollapsed: () => void
}

const privacyName = 'Your data is private. Timing patterns only. We never store what you type.'

export function AppSidebar({ collapsed, onToggleCollapsed }: AppSidebarProps) {
  const activeWindow = useStore((s) => s.activeWindow)
  const setActiveWindow = useStore((s) => s.setActiveWindow)
  const setSettingsTab = useStore((s) => s.setSettingsTab)
  const onMouseDown = useWindowDrag()
  const highlighted = currentNavigationEntry(activeWindow).target
  const toggleLabel = collapsed ? 'Expand navigation' : 'Collapse navigation'
  const ToggleIcon = collapsed ? PanelLeftOpen : PanelLeftClose

  return (
    <aside
      id="app-sidebar"
      data-drag-region
      data-collapsed={collapsed ? 'true' : 'false'}
      onMouseDown={onMouseDown}
      className={cn(
        'relative z-50 flex h-full min-h-0 flex-col overflow-hidden border-r border-border bg-surface/[0.78] pb-4 pt-14 backdrop-blur-[12px]',
        'transition-[width,padding] duration-base ease-out',
        collapsed ? 'w-20 px-2' : 'w-[17rem] px-4',
      )}
    >
      <div
        className={cn(
          'no-drag flex',
          collapsed
            ? 'mb-7 flex-col items-center gap-3'
            : 'mb-8 flex-row items-center justify-between gap-3',
        )}
      >
        {collapsed ? (
          <BrandMark compact className="text-[15px]" />
        ) : (
          <BrandMark size="md" className="-ml-1" />
        )}
        <button
          type="button"
          aria-label={toggleLabel}
          title={toggleLabel}
          aria-controls="app-sidebar"
          aria-expanded={!collapsed}
          onClick={onToggleCollapsed}
          className={cn(
            'inline-flex h-8 w-8 items-center justify-center rounded-lg border border-border bg-surface-elevated/[0.82] text-ink-mid transition-colors hover:border-border-strong hover:bg-surface-elevated hover:text-ink-hi',
            focusRing,
          )}
        >
          <ToggleIcon className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>

      <nav aria-label="Primary navigation" className="no-drag flex flex-col gap-1">
        {navigationEntries.map(({ label, icon: Icon, target }) => {
          const current = target === highlighted
          return (
            <button
              key={target}
              type="button"
              title={label}
              aria-current={current ? 'page' : undefined}
              onClick={() => setActiveWindow(target)}
              className={cn(
                'flex h-11 items-center rounded-lg text-small font-semibold transition-colors',
                collapsed ? 'justify-center border-b-2' : 'justify-start gap-3 border-l-2 px-3',
                current
                  ? 'border-accent-deep bg-accent-soft text-accent-deep'
                  : 'border-transparent text-ink-mid hover:bg-surface-elevated hover:text-ink-hi',
              )}
            >
              <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
              <span className={collapsed ? 'sr-only' : 'truncate'}>{label}</span>
            </button>
          )
        })}
      </nav>

      <div className="no-drag mt-auto flex flex-col gap-4 border-t border-border pt-4">
        <div
          role="note"
          aria-label={privacyName}
          title="Your data is private. Timing patterns only."
          className={cn(
            'rounded-lg border border-border bg-surface-elevated/[0.72]',
            collapsed ? 'flex h-11 items-center justify-center' : 'p-3',
          )}
        >
          {collapsed ? (
            <ShieldCheck className="h-4 w-4 text-ink-mid" aria-hidden="true" />
          ) : (
            <>
              <div className="flex items-center gap-2">
                <ShieldCheck className="h-4 w-4 shrink-0 text-ink-mid" aria-hidden="true" />
                <span className="text-panel-title">Your data is private</span>
              </div>
              <p className="mt-1 text-caption">
                Timing patterns only. We never store what you type.
              </p>
            </>
          )}
        </div>
        <button
          type="button"
          title="Support"
          onClick={() => {
            setSettingsTab('about')
            setActiveWindow('settings')
          }}
          className={cn(
            'flex h-10 items-center rounded-lg text-small font-semibold text-ink-mid transition-colors hover:bg-surface-elevated hover:text-ink-hi',
            collapsed ? 'justify-center' : 'gap-3 px-3',
          )}
        >
          <CircleQuestionMark className="h-4 w-4 shrink-0" aria-hidden="true" />
          <span className={collapsed ? 'sr-only' : undefined}>Support</span>
        </button>
      </div>
    </aside>
  )
}
