import { DashboardScreen } from '@/dashboard/DashboardScreen'
import { DataInspectorScreen } from '@/inspector/DataInspectorScreen'
import { OnboardingFlow } from '@/onboarding/OnboardingFlow'
import { SettingsScreen } from '@/settings/SettingsScreen'
import { useStore } from '@/store'

export function WindowRouter() {
  const onboardingStage = useStore((s) => s.onboardingStage)
  const activeWindow = useStore((s) => s.activeWindow)
  if (onboardingStage !== 'complete' && activeWindow === 'onboarding') return <OnboardingFlow />
  switch (activeWindow) {
    case 'settings':
      return <SettingsScreen />
    case 'raw-log':
      return <DataInspectorScreen />
    default:
      return <DashboardScreen />
  }
}
