// The settings screen lands here; until then the frame shows an empty content area.
export function SettingsScreen() {
  return <div data-screen="settings" />
}
