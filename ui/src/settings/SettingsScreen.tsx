// The settings screen: the "Account" tab (founder e-mail and status, device id,
// start at login, analytics, withdraw and delete) and the "About" tab (identity and
// version, the update row, the product's links).
import * as Tabs from '@radix-ui/react-tabs'
import { useEffect, useRef, useState } from 'react'
import { backendBridge } from '@/bridge/backendBridge'
import { Button } from '@/components/ui/button'
import { Card } from '@/components/ui/card'
import { focusRing } from '@/components/ui/focusRing'
import { Input } from '@/components/ui/input'
import { ItemStack, PageStack } from '@/components/ui/stacks'
import { Switch } from '@/components/ui/switch'
import { cn } from '@/lib/cn'
import { useStore, type SettingsTab, type StoreState } from '@/store'
import { failureText } from '@/update/updateController'
import { UpdateDialog } from '@/update/UpdateDialog'
import {
  isUpdateBusy,
  settingsCheckLabel,
  settingsRowSub,
  settingsRowTitle,
} from '@/update/updateTexts'
import { LinkRow, SettingsRow, SettingsSection } from './settingsParts'

export const CONFIGURED_VERSION = '0.1.1'

export const WITHDRAW_CONFIRMATION =
  'Delete all local data and withdraw from the server? This cannot be undone.'

export function launchErrorText(reason: string): string {
  return `Could not update launch at login (${reason}). Open your desktop's Startup Applications settings and add Brimcast.`
}

const panelClass = 'flex flex-col gap-6 pt-2 focus:outline-none'

const TABS: { id: SettingsTab; label: string }[] = [
  { id: 'account', label: 'Account' },
  { id: 'about', label: 'About' },
]

export function SettingsScreen() {
  const settingsTab = useStore((s) => s.settingsTab)
  const setSettingsTab = useStore((s) => s.setSettingsTab)

  const [version, setVersion] = useState(CONFIGURED_VERSION)
  const [launchOn, setLaunchOn] = useState(false)
  const [launchError, setLaunchError] = useState<string | null>(null)
  const [launchSaving, setLaunchSaving] = useState(false)
  const [analyticsSaving, setAnalyticsSaving] = useState(false)
  const [emailSaving, setEmailSaving] = useState(false)
  const [deleting, setDeleting] = useState(false)
  const [accountError, setAccountError] = useState<string | null>(null)
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false)

  useEffect(() => {
    let live = true
    Promise.all([backendBridge.getLifecycleState(), backendBridge.appVersion()])
      .then(([lifecycle, v]) => {
        if (!live) return
        setVersion(v)
        setLaunchOn(lifecycle.launch_on_login)
      })
      .catch((e) => console.error('load settings', e))
    let unlisten: (() => void) | null = null
    void backendBridge
      .onLifecycleUpdated((l) => {
        if (live) setLaunchOn(l.launch_on_login)
      })
      .then((u) => {
        if (live) unlisten = u
        else u()
      })
      .catch(() => {})
    return () => {
      live = false
      unlisten?.()
    }
  }, [])

  const changeLaunch = async (v: boolean) => {
    setLaunchOn(v)
    setLaunchError(null)
    setLaunchSaving(true)
    try {
      await backendBridge.setLaunchOnLogin(v)
    } catch (e) {
      setLaunchOn(!v)
      setLaunchError(launchErrorText(failureText(e)))
    } finally {
      setLaunchSaving(false)
    }
  }

  const changeAnalytics = async (v: boolean) => {
    setAccountError(null)
    setAnalyticsSaving(true)
    try {
      await useStore.getState().setAnalyticsEnabledPreference(v)
    } catch (e) {
      setAccountError(failureText(e))
    } finally {
      setAnalyticsSaving(false)
    }
  }

  const saveEmail = async () => {
    const s = useStore.getState()
    const e = shownEmail(s).trim()
    if (!e) return
    setEmailSaving(true)
    setAccountError(null)
    s.setFounderEmailDraft(e)
    try {
      await s.saveFounderEmail()
    } catch (err) {
      setAccountError(failureText(err))
    } finally {
      setEmailSaving(false)
    }
  }

  const withdraw = async () => {
    if (!window.confirm(WITHDRAW_CONFIRMATION)) return
    setDeleting(true)
    setAccountError(null)
    try {
      await useStore.getState().withdrawAllData()
    } catch (e) {
      setAccountError(failureText(e))
    } finally {
      setDeleting(false)
    }
  }

  return (
    <PageStack data-screen="settings">
      {/* A tab list: arrow keys move between the tabs, and each tab controls its panel. */}
      <Tabs.Root
        value={settingsTab}
        onValueChange={(v) => setSettingsTab(v as SettingsTab)}
        className="contents"
      >
        <Tabs.List aria-label="Settings" className="-mb-2 flex gap-1 border-b border-border">
          {TABS.map((t) => (
            <Tabs.Trigger
              key={t.id}
              value={t.id}
              className={cn(
                '-mb-px border-b-2 px-4 py-3 text-small font-medium transition-colors duration-fast',
                focusRing,
                settingsTab === t.id
                  ? 'border-accent text-ink-hi'
                  : 'border-transparent text-ink-mid hover:text-ink-hi',
              )}
            >
              {t.label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {/* The panels hold controls of their own, so Tab goes from the tab list to them. */}
        <Tabs.Content value="account" tabIndex={-1} className={panelClass}>
          <AccountTab
            accountError={accountError}
            emailSaving={emailSaving}
            onSaveEmail={() => void saveEmail()}
            launchOn={launchOn}
            launchError={launchError}
            launchSaving={launchSaving}
            onLaunchChange={(v) => void changeLaunch(v)}
            analyticsSaving={analyticsSaving}
            onAnalyticsChange={(v) => void changeAnalytics(v)}
            deleting={deleting}
            onWithdraw={() => void withdraw()}
          />
        </Tabs.Content>
        <Tabs.Content value="about" tabIndex={-1} className={panelClass}>
          <AboutTab version={version} onOpenUpdate={() => setUpdateDialogOpen(true)} />
        </Tabs.Content>
      </Tabs.Root>
      <UpdateDialog open={updateDialogOpen} onOpenChange={setUpdateDialogOpen} />
    </PageStack>
  )
}

interface AccountTabProps {
  accountError: string | null
  emailSaving: boolean
  onSaveEmail(): void
  launchOn: boolean
  launchError: string | null
  launchSaving: boolean
  onLaunchChange(v: boolean): void
  analyticsSaving: boolean
  onAnalyticsChange(v: boolean): void
  deleting: boolean
  onWithdraw(): void
}

/** What the e-mail field shows: the draft, else the stored address. */
const shownEmail = (s: StoreState) => s.founderEmailDraft || s.user.email || ''

// The founder e-mail field and its Save button, as a form: Enter in the field saves
// as the button does, whatever the address looks like (the engine's own checks of an
// e-mail field are left out, as the button never had them).
//
// The field keeps what is typed itself, and each keystroke only tells the draft: a
// key costs the field alone, no render. What the store shows otherwise (the stored
// address when the field is emptied or a new dashboard state brings it back, the
// trimmed address a save keeps) is written into the field when it differs.
function EmailForm({ saving, onSave }: { saving: boolean; onSave(): void }) {
  const field = useRef<HTMLInputElement>(null)
  const setDraft = useStore((s) => s.setFounderEmailDraft)
  useEffect(() => {
    const show = (s: StoreState) => {
      const v = shownEmail(s)
      if (field.current && field.current.value !== v) field.current.value = v
    }
    show(useStore.getState())
    return useStore.subscribe(show)
  }, [])
  return (
    <form
      className="flex gap-3"
      noValidate
      onSubmit={(e) => {
        e.preventDefault()
        if (!saving) onSave()
      }}
    >
      <Input
        ref={field}
        className="flex-1"
        type="email"
        aria-label="Email"
        placeholder="you@example.com"
        defaultValue={shownEmail(useStore.getState())}
        onChange={(e) => setDraft(e.target.value)}
      />
      <Button type="submit" variant="ghost" size="sm" disabled={saving}>
        {saving ? 'Saving…' : 'Save'}
      </Button>
    </form>
  )
}

function AccountTab(p: AccountTabProps) {
  const user = useStore((s) => s.user)
  const analyticsEnabled = useStore((s) => s.analyticsEnabled)
  const analyticsLabel = 'Share optional usage analytics'
  return (
    <>
      {/* There from the start, empty and out of the flow until a failure fills it,
          so that a screen reader hears the text arrive. */}
      <p className="text-caption text-error empty:absolute" role="status">
        {p.accountError}
      </p>
      <SettingsSection title="Email">
        <EmailForm saving={p.emailSaving} onSave={p.onSaveEmail} />
        <p className="text-caption">
          Used only to hold your founder reservation. No verification step.
        </p>
      </SettingsSection>
      <SettingsSection title="Status">
        {user.isFounder ? (
          <Card
            data-testid="founder-card"
            className="flex items-center gap-4 border-accent-deep/60 bg-gradient-to-b from-accent-soft/60 to-transparent"
          >
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-accent text-[1rem] text-accent-foreground">
              ★
            </span>
            <div className="flex flex-col gap-1">
              <div className="text-panel-title">Founder — $29 locked in</div>
              <div className="text-caption">
                When the gauge ships, you pay $29 once. No subscription.
              </div>
            </div>
          </Card>
        ) : (
          <Card className="flex items-center gap-4">
            <span className="text-[1.125rem] text-warning" aria-hidden="true">
              ★
            </span>
            <div className="flex flex-col gap-1">
              <div className="text-panel-title">Stay in the loop</div>
              <div className="text-caption">
                Add your email above to lock in founder pricing — $29 instead of $49 when v1.0
                ships.
              </div>
            </div>
          </Card>
        )}
      </SettingsSection>
      <SettingsSection title="Device">
        <SettingsRow
          title="Device ID"
          sub="Identity is per-device. Other installs are independent."
        >
          <p className="font-mono text-micro text-ink-mid">{user.deviceId}</p>
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Startup">
        <p className="text-caption text-error empty:absolute" role="status">
          {p.launchError}
        </p>
        <SettingsRow
          title="Launch Brimcast on login"
          sub="Start Brimcast in the background when your computer starts."
        >
          <Switch
            aria-label="Launch Brimcast on login"
            checked={p.launchOn}
            disabled={p.launchSaving}
            onCheckedChange={p.onLaunchChange}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Privacy">
        <SettingsRow
          title={analyticsLabel}
          sub="Uses a pseudonymous install ID. No typed content, email, app names, URLs, screenshots, or raw cognitive-load data."
        >
          <Switch
            aria-label={analyticsLabel}
            checked={analyticsEnabled}
            disabled={p.analyticsSaving}
            onCheckedChange={p.onAnalyticsChange}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Danger zone" danger>
        <SettingsRow
          danger
          title="Withdraw & Delete Data"
          sub="Wipes local data and removes server-side rows. No recovery."
        >
          <Button variant="danger" size="sm" disabled={p.deleting} onClick={p.onWithdraw}>
            {p.deleting ? 'Deleting…' : 'Delete Everything'}
          </Button>
        </SettingsRow>
      </SettingsSection>
    </>
  )
}

function AboutTab({ version, onOpenUpdate }: { version: string; onOpenUpdate(): void }) {
  const updateState = useStore((s) => s.updateState)
  const busy = isUpdateBusy(updateState)
  return (
    <>
      <div className="flex items-center gap-4">
        <div className="flex h-12 w-12 items-center justify-center rounded-xl bg-accent font-mono text-[1.125rem] font-semibold text-accent-foreground">
          BC
        </div>
        <ItemStack className="gap-[2px]">
          <div className="text-panel-title text-[15px]">Brimcast</div>
          <div className="text-caption">{`v${version} · Research Preview`}</div>
        </ItemStack>
      </div>
      <SettingsSection title="Updates">
        <SettingsRow
          title={settingsRowTitle(updateState, version)}
          sub={settingsRowSub(updateState)}
        >
          {updateState.status === 'available' ? (
            <Button size="sm" onClick={onOpenUpdate}>
              Update
            </Button>
          ) : (
            <Button
              variant="ghost"
              size="sm"
              disabled={busy}
              onClick={() => void useStore.getState().checkForUpdates()}
            >
              {settingsCheckLabel(updateState)}
            </Button>
          )}
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Read more">
        <LinkRow
          title="Our methodology"
          sub="Research basis, features measured, validation thresholds."
          linkKey="methodology"
        />
        <LinkRow
          title="What we collect"
          sub="Trust columns from onboarding, archived here."
          linkKey="whatWeCollect"
        />
        <LinkRow title="Contact" sub="Bug reports, feedback, withdrawal." linkKey="contact" />
      </SettingsSection>
      <p className="text-center text-caption text-ink-low">
        Built for people who already lost an hour today to the wrong work, in the wrong order, at
        the wrong time of day.
      </p>
    </>
  )
}
