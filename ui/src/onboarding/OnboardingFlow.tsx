// The first-run flow of the main window: four stages, the stage-3 permission poll,
// the console trace of every step and the onboarding analytics events.
import { useEffect, useRef, useState } from 'react'
import { trackEvent } from '@/analytics/client'
import type { PermissionState } from '@/bridge/types'
import { usePressGuard } from '@/hooks/usePressGuard'
import { skipWhileRunning } from '@/lib/skipWhileRunning'
import { useStore, type OnboardingStage } from '@/store'
import { logInfo } from './onboardingLogger'
import { StageAccess, StagePrivacy, StageStart, StageWhat } from './stages'

export const STAGE3_POLL_MS = 2000

const step = 'OnboardingFlow'

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

/** Traces and reports the stage and permission the flow shows. */
function useFlowReports(stage: OnboardingStage, accessibility: PermissionState) {
  const last = useRef<{ stage: OnboardingStage; accessibility: PermissionState } | null>(null)
  useEffect(() => {
    const prev = last.current
    last.current = { stage, accessibility }
    if (!prev || prev.stage !== stage || prev.accessibility !== accessibility) {
      logInfo(step, 'stage active', { stage, accessibility })
    }
    if ((!prev || prev.stage !== stage) && stage !== 'complete') {
      if (stage === 1) trackEvent('onboarding_started')
      trackEvent('onboarding_step_viewed', { step: String(stage) })
    }
    if (!prev || prev.accessibility !== accessibility) {
      trackEvent('permission_state_observed', {
        permission_type: 'accessibility',
        state: accessibility,
      })
    }
  }, [stage, accessibility])
}

/** While stage 3 is shown: one permission sync at once, then one every 2 s. */
function useStage3Poll(active: boolean) {
  useEffect(() => {
    if (!active) return
    const sync = useStore.getState().syncPermissionsFromOs
    // The store logs failures; a failed or slow sync never stops the timer, and a
    // tick is skipped while the previous sync has not answered yet.
    let reason = 'stage3-mount'
    const tick = skipWhileRunning(() => sync(reason))
    logInfo(step, 'stage 3 mount — start permission sync')
    tick()
    reason = 'stage3-poll'
    const id = window.setInterval(tick, STAGE3_POLL_MS)
    return () => {
      window.clearInterval(id)
      logInfo(step, 'stage 3 unmount — stop permission poll')
    }
  }, [active])
}

export function OnboardingFlow() {
  const stage = useStore((s) => s.onboardingStage)
  const accessibility = useStore((s) => s.accessibilityPermission)
  const requestPending = useStore((s) => s.accessibilityRequestPending)
  const launchOnLogin = useStore((s) => s.launchOnLogin)
  const launchPending = useStore((s) => s.launchOnLoginPending)
  const launchError = useStore((s) => s.launchOnLoginError)
  const [completionError, setCompletionError] = useState<string | null>(null)
  const completing = useRef(false)

  useFlowReports(stage, accessibility)
  useStage3Poll(stage === 3)
  // Each stage's controls sit where the last stage's were: a double click advances one stage.
  const { armed, guard } = usePressGuard(stage)

  const store = useStore.getState
  const goTo = (next: OnboardingStage, message: string, completed?: string) => {
    logInfo(step, message)
    if (completed) trackEvent('onboarding_step_completed', { step: completed })
    store().setOnboardingStage(next)
  }

  const complete = async () => {
    if (!armed || completing.current) return
    completing.current = true
    logInfo(step, 'complete onboarding', { launchOnLogin })
    trackEvent('onboarding_step_completed', { step: '4' })
    setCompletionError(null)
    try {
      await store().completeOnboarding()
      // Only a completion the native side accepted counts as completed.
      trackEvent('onboarding_completed')
    } catch (e) {
      setCompletionError(messageOf(e))
    } finally {
      completing.current = false
    }
  }

  return (
    <div
      data-screen="onboarding"
      data-stage={String(stage)}
      data-press-armed={armed || undefined}
      className="h-full"
    >
      {stage === 1 ? <StageWhat onContinue={guard(() => goTo(2, 'stage 1 → 2', '1'))} /> : null}
      {stage === 2 ? <StagePrivacy onContinue={guard(() => goTo(3, 'stage 2 → 3', '2'))} /> : null}
      {stage === 3 ? (
        <StageAccess
          permission={accessibility}
          busy={requestPending}
          onRequest={guard(() => {
            logInfo(step, 'accessibility row clicked', { accessibility })
            trackEvent('permission_flow_started', { permission_type: 'accessibility' })
            void store().grantAccessibility()
          })}
          onBack={guard(() => goTo(2, 'stage 3 → 2'))}
          onContinue={guard(() => {
            logInfo(step, 'stage 3 → 4', {
              canContinue: accessibility === 'granted',
              accessibility,
            })
            trackEvent('onboarding_step_completed', { step: '3' })
            store().setOnboardingStage(4)
          })}
        />
      ) : null}
      {stage === 4 ? (
        <StageStart
          launchOnLogin={launchOnLogin}
          pending={launchPending}
          failed={launchError !== null}
          completionError={completionError}
          onEnable={guard(() => void store().enableLaunchOnLoginForOnboarding())}
          onComplete={() => void complete()}
        />
      ) : null}
    </div>
  )
}
