// The tray popover's Today widget lands here; until then the page stays empty.
export function TrayPopoverView() {
  return <div data-screen="tray-popover" className="h-full w-full" />
}
