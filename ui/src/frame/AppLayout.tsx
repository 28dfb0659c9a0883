import { useLayoutEffect, useRef, type ReactNode } from 'react'
import { BrandMark } from '@/components/ui/brand-mark'
import { useWindowDrag } from '@/hooks/useWindowDrag'
import { cn } from '@/lib/cn'
import { useStore } from '@/store'
import { AppHeader } from './AppHeader'
import { AppSidebar, currentNavigationEntry } from './AppSidebar'
import { StepDots } from './StepDots'
import { useSidebarCollapse } from './useSidebarCollapse'

export interface AppLayoutProps {
  variant: 'main' | 'onboarding'
  progressStep?: number
  children?: ReactNode
}

export function AppLayout({ variant, progressStep, children }: AppLayoutProps) {
  return variant === 'main' ? (
    <MainFrame>{children}</MainFrame>
  ) : (
    <OnboardingFrame progressStep={progressStep}>{children}</OnboardingFrame>
  )
}

function MainFrame({ children }: { children?: ReactNode }) {
  const { sidebarCollapsed, toggleSidebarCollapsed } = useSidebarCollapse()
  const activeWindow = useStore((s) => s.activeWindow)
  const screenName = currentNavigationEntry(activeWindow).label
  // The content region outlives its screens: each new screen opens at its top and
  // left edge, not where the previous one was scrolled to.
  const content = useRef<HTMLElement>(null)
  useLayoutEffect(() => {
    const el = content.current
    if (!el) return
    el.scrollTop = 0
    el.scrollLeft = 0
  }, [activeWindow])
  return (
    <div
      data-frame="main"
      className={cn(
        'grid h-full w-full bg-background transition-[grid-template-columns] duration-base ease-out',
        sidebarCollapsed ? 'grid-cols-[5rem_minmax(0,1fr)]' : 'grid-cols-[17rem_minmax(0,1fr)]',
      )}
    >
      <AppSidebar collapsed={sidebarCollapsed} onToggleCollapsed={toggleSidebarCollapsed} />
      <div className="flex min-h-0 min-w-0 flex-col">
        <AppHeader />
        {/* Contained, so what changes inside a screen (a key typed, a chart's tooltip)
            lays out and repaints the screen's area alone, not the whole window. */}
        <main ref={content} className="min-h-0 flex-1 overflow-auto [contain:strict]">
          <div className="mx-auto w-full max-w-[76rem] px-5 py-6">
            {/* The screen's one top heading, named as its navigation entry; seen, the sidebar
                marks it. The keyboard focus comes here when a window shows the screen. */}
            <h1 className="sr-only" tabIndex={-1}>
              {screenName}
            </h1>
            {children}
          </div>
        </main>
      </div>
    </div>
  )
}

function OnboardingFrame({
  progressStep,
  children,
}: {
  progressStep?: number
  children?: ReactNode
}) {
  const onMouseDown = useWindowDrag()
  return (
    <div data-frame="onboarding" className="flex h-full w-full flex-col bg-background">
      <header
        data-drag-region
        onMouseDown={onMouseDown}
        className="titlebar-drag relative z-50 grid grid-cols-[1fr_auto_1fr] items-center gap-4 overflow-visible border-b border-border bg-surface/[0.88] px-5 pb-4 shadow-[0_1px_0_rgba(23,26,74,0.06)] backdrop-blur-[12px]"
      >
        <div className="titlebar-leading flex justify-start">
          <BrandMark size="sm" />
        </div>
        <div className="flex justify-center px-4">
          {progressStep !== undefined ? <StepDots step={progressStep} /> : null}
        </div>
        <div />
      </header>
      <main className="min-h-0 flex-1 overflow-hidden">
        <div className="mx-auto h-full w-full max-w-[58rem] px-6 py-5">{children}</div>
      </main>
    </div>
  )
}
