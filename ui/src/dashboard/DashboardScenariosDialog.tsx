// The demo-scenario picker lands here; it renders nothing until then.
export function DashboardScenariosDialog() {
  return null
}
