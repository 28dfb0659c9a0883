// The onboarding screens land here; until then the frame shows an empty content area.
export function OnboardingFlow() {
  return <div data-screen="onboarding" className="h-full" />
}
