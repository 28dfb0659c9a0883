// The start-at-login row of the onboarding flow. It only turns start at login on;
// turning it off belongs to the settings screen.
import { Switch } from '@/components/ui/switch'
import { cn } from '@/lib/cn'
import { RequirementBadge } from './pieces'
import { rowContainerClass } from './PermissionRow'

export interface LaunchAtLoginRowProps {
  checked: boolean
  pending: boolean
  error: string | null
  onEnable: () => void
}

const label = 'Start Brimcast when my computer starts'

export function launchAtLoginCaption({
  checked,
  pending,
  error,
}: Omit<LaunchAtLoginRowProps, 'onEnable'>): { text: string; tone: 'success' | 'error' | 'mid' } {
  if (checked) return { text: 'Brimcast will start when your computer starts.', tone: 'success' }
  if (error) return { text: error, tone: 'error' }
  if (pending) return { text: 'Enabling startup access...', tone: 'mid' }
  return { text: 'Turn this on to continue.', tone: 'mid' }
}

const captionTone = { success: 'text-success', error: 'text-error', mid: 'text-ink-mid' }

export function LaunchAtLoginRow({ checked, pending, error, onEnable }: LaunchAtLoginRowProps) {
  const look = checked
    ? 'border-success/50 bg-success-soft'
    : error
      ? 'border-error/50 bg-error-soft'
      : 'border-border-strong bg-surface-elevated'
  const caption = launchAtLoginCaption({ checked, pending, error })
  return (
    <div
      data-launch-row={checked ? 'on' : error ? 'error' : 'off'}
      className={rowContainerClass(look)}
    >
      <div>
        <div className="flex flex-wrap items-center">
          <p className="text-panel-title">{label}</p>
          <RequirementBadge>Required</RequirementBadge>
        </div>
        {/* Says where start at login stands: announced as it changes. */}
        <p
          role="status"
          className={cn('mt-1 text-[12px] leading-relaxed', captionTone[caption.tone])}
        >
          {caption.text}
        </p>
      </div>
      <Switch
        aria-label={label}
        checked={checked}
        disabled={checked || pending}
        onCheckedChange={(on) => {
          if (on && !checked && !pending) onEnable()
        }}
      />
    </div>
  )
}
