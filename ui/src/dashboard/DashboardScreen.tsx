// The dashboard lands here; until then the frame shows an empty content area.
export function DashboardScreen() {
  return <div data-screen="dashboard" />
}
