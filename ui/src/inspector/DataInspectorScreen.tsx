// The data inspector lands here; until then the frame shows an empty content area.
export function DataInspectorScreen() {
  return <div data-screen="raw-log" />
}
