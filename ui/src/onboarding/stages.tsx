// The four onboarding stages: what Brimcast is, the privacy boundary, timing
// access, and start at login. Each stage only renders; the flow moves between them.
import {
  Check,
  Database,
  Gauge,
  Keyboard,
  Lock,
  MousePointer2,
  Power,
  Settings,
  ShieldCheck,
} from 'lucide-react'
import type { PermissionState } from '@/bridge/types'
import { cn } from '@/lib/cn'
import { launchAtLoginCopy, permissionCopy, permissionDescription } from './copy'
import { LaunchAtLoginRow } from './LaunchAtLoginRow'
import { OnboardingAction, OnboardingStageLayout } from './OnboardingStageLayout'
import { PermissionRow } from './PermissionRow'
import {
  Emphasis,
  FeatureTile,
  InfoCallout,
  NoteCard,
  RequirementBadge,
  StepList,
  TrustList,
  VisualCard,
} from './pieces'

export function StageWhat({ onContinue }: { onContinue: () => void }) {
  return (
    <OnboardingStageLayout
      eyebrow="First run"
      title={
        <>
          Brimcast is a <Emphasis>cognitive load tracker</Emphasis>.
        </>
      }
      body="It learns your usual work rhythm first, then shows Low / Medium / High cognitive load compared with your own baseline. This Research Preview stays conservative while the signal is being validated."
      visual={
        <VisualCard label="Path to first signal">
          <StepList
            steps={[
              { icon: Keyboard, label: 'Learns rhythm', value: 'Timing while you work' },
              { icon: Database, label: 'Builds baseline', value: 'About 14 days first' },
              {
                icon: Gauge,
                label: 'Shows Low / Medium / High',
                value: 'Compared with your normal',
                tone: 'accent',
              },
            ]}
          />
          <div className="mt-3 grid grid-cols-3 gap-2 rounded-lg border border-border bg-background/70">
            {['Low', 'Medium', 'High'].map((band) => (
              <p
                key={band}
                className={cn(
                  'py-2 text-center text-[11px] font-semibold leading-relaxed text-ink-hi',
                  band === 'Medium' && 'border-x border-border bg-accent-soft',
                )}
              >
                {band}
              </p>
            ))}
          </div>
        </VisualCard>
      }
      action={
        <OnboardingAction
          label="Continue"
          note="No words, windows, screenshots, or browser URLs are captured."
          onClick={onContinue}
        />
      }
    >
      <NoteCard title="What happens first">
        The dashboard starts in a learning state, then unlocks a conservative Low / Medium / High
        estimate once your personal baseline is ready.
      </NoteCard>
    </OnboardingStageLayout>
  )
}

export function StagePrivacy({ onContinue }: { onContinue: () => void }) {
  return (
    <OnboardingStageLayout
      eyebrow="Privacy boundary"
      title={
        <>
          Timing signals, not <Emphasis>content</Emphasis>.
        </>
      }
      body="The v0.1 dashboard uses a keyboard-only visible score: timing, rhythm, and corrections compared with your baseline. Mouse rhythm can stay as research-only signal, but it does not move the visible Low / Medium / High score."
      visual={
        <VisualCard label="What Brimcast stores">
          <div className="flex flex-1 flex-col gap-2">
            <FeatureTile
              icon={Keyboard}
              title="Visible score"
              body="Keyboard timing, rhythm, corrections"
              tone="success"
            />
            <FeatureTile
              icon={MousePointer2}
              title="Research only"
              body="Mouse rhythm can be studied, not scored"
            />
            <div className="grid grid-cols-[auto_minmax(0,1fr)] items-center gap-3 rounded-lg border border-border p-3">
              <Lock className="h-4 w-4 text-ink-mid" aria-hidden="true" />
              <div>
                <div className="text-meta uppercase">Never stored</div>
                <div className="text-[12px] font-semibold leading-relaxed text-ink-hi">
                  words, windows, screenshots, URLs, screen text
                </div>
              </div>
            </div>
            <div className="mt-auto flex items-center gap-2 text-meta">
              <Database className="h-[14px] w-[14px]" aria-hidden="true" />
              Saved as minute aggregates, not raw work content.
            </div>
          </div>
        </VisualCard>
      }
      action={<OnboardingAction label="Makes sense" onClick={onContinue} />}
    >
      <div className="grid gap-3 md:grid-cols-2">
        <TrustList
          kind="yes"
          title="Used in preview"
          items={[
            'Keyboard timing and corrections',
            'Typing rhythm variability',
            'Personal baseline summaries',
          ]}
        />
        <TrustList
          kind="no"
          title="Never captured"
          items={[
            'Typed words or passwords',
            'Screenshots, URLs, or app names',
            'Screen text or work content',
          ]}
        />
      </div>
    </OnboardingStageLayout>
  )
}

export interface StageAccessProps {
  permission: PermissionState
  busy: boolean
  onRequest: () => void
  onBack: () => void
  onContinue: () => void
}

export function StageAccess({ permission, busy, onRequest, onBack, onContinue }: StageAccessProps) {
  const granted = permission === 'granted'
  return (
    <OnboardingStageLayout
      eyebrow="Permission"
      title={
        <>
          One system permission, one <Emphasis>reason</Emphasis>.
        </>
      }
      body={permissionCopy.body}
      backLabel="Back to privacy"
      onBack={onBack}
      visual={
        <VisualCard label="Linux access path">
          <StepList
            steps={[
              { icon: Settings, label: 'Open Settings', value: 'Checks the X server for RECORD' },
              { icon: ShieldCheck, label: 'Use an X11 session', value: 'Wayland gives no timing' },
              {
                icon: Check,
                label: 'Return here',
                value: granted ? 'Granted' : 'Brimcast checks automatically',
                tone: granted ? 'success' : 'accent',
              },
            ]}
          />
          <div
            data-access-strip
            className={cn(
              'mt-3 rounded-lg px-3 py-2 text-[12px] font-semibold leading-relaxed',
              granted ? 'bg-success-soft text-success' : 'bg-accent-soft text-ink-hi',
            )}
          >
            {granted ? 'Timing access is granted.' : 'Continue unlocks after access is confirmed.'}
          </div>
        </VisualCard>
      }
      action={
        <OnboardingAction
          label="Continue"
          note={granted ? permissionCopy.continueGranted : permissionCopy.continueNotGranted}
          disabled={!granted}
          variant={granted ? 'cta' : 'muted'}
          onClick={onContinue}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <PermissionRow
          title={
            <>
              Receive keyboard rhythm <RequirementBadge>Needed</RequirementBadge>
            </>
          }
          description={permissionDescription(permission)}
          state={permission}
          busy={busy}
          actionLabel={permission === 'never' ? permissionCopy.actionNever : undefined}
          onAction={onRequest}
        />
        <InfoCallout icon={ShieldCheck} title="Timing metadata only">
          Timing access lets Brimcast receive event timing. You can pause capture later, and no
          words or screen content are stored.
        </InfoCallout>
      </div>
    </OnboardingStageLayout>
  )
}

export interface StageStartProps {
  launchOnLogin: boolean
  pending: boolean
  failed: boolean
  /** The refusal of completion, shown as the button's note. */
  completionError: string | null
  onEnable: () => void
  onComplete: () => void
}

export function StageStart({
  launchOnLogin,
  pending,
  failed,
  completionError,
  onEnable,
  onComplete,
}: StageStartProps) {
  const ready = launchOnLogin && !pending
  return (
    <OnboardingStageLayout
      eyebrow="Background start"
      title={
        <>
          Let Brimcast learn without being <Emphasis>opened</Emphasis>.
        </>
      }
      body={launchAtLoginCopy.body}
      visual={
        <VisualCard label="Background start">
          <StepList
            steps={[
              {
                icon: Power,
                label: 'Starts with computer',
                value: launchOnLogin ? 'Enabled' : pending ? 'Enabling' : 'Required',
                tone: launchOnLogin ? 'success' : 'accent',
              },
              { icon: Keyboard, label: 'Learns quietly', value: 'No manual app opening' },
              { icon: Gauge, label: 'Dashboard unlocks', value: 'After baseline is ready' },
            ]}
          />
        </VisualCard>
      }
      action={
        <OnboardingAction
          label={pending ? 'Enabling...' : 'Open dashboard'}
          note={completionError ?? undefined}
          noteIsError={completionError !== null}
          disabled={!ready}
          variant={ready ? 'cta' : 'muted'}
          onClick={onComplete}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <LaunchAtLoginRow
          checked={launchOnLogin}
          pending={pending}
          error={failed ? launchAtLoginCopy.error : null}
          onEnable={onEnable}
        />
        <InfoCallout icon={ShieldCheck} title="Baseline comes first">
          The gauge unlocks after about 14 days, once Brimcast has enough of your own baseline to
          compare responsibly. You can change startup later in Settings.
        </InfoCallout>
      </div>
    </OnboardingStageLayout>
  )
}
