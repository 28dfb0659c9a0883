// The tray icon: an id, an icon image, a tooltip, a context menu, and the
// pointer events over it with the icon's rectangle on screen.
//
// Threading: Tray methods may be called from any thread (like Window). The
// event and menu handlers run on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

// A rectangle on screen in GDK (logical) units, origin at the top-left of the
// screen: the same units Window::set_position takes.
struct TrayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const TrayRect&) const = default;
};

// Where the icon is on screen, and the area of the monitor that holds it when the
// desktop tells.
struct TrayGeometry {
  TrayRect rect;
  std::optional<TrayRect> monitor;
  bool operator==(const TrayGeometry&) const = default;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;  // Click and DoubleClick only
  ButtonState state = ButtonState::Up;     // Click only
  TrayRect rect;                           // the icon
  // The area of the monitor that holds the icon, when the desktop tells.
  std::optional<TrayRect> monitor;
  bool operator==(const TrayEvent&) const = default;
};

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool separator = false;
  bool enabled = true;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayIcon {
  std::string png;           // the image file's bytes
  bool as_template = false;  // a monochrome image the desktop may tint
  bool operator==(const TrayIcon&) const = default;
};

// Where the icon stands with the desktop's tray host.
enum class TrayDocking {
  NoHost,   // nothing shows it: the desktop has no tray host, or the host went away
  Pending,  // a tray host was asked to dock it and has not done so yet
  Docked,   // shown by the tray host
};

using TrayEventHandler = std::function<void(const TrayEvent&)>;
using TrayMenuHandler = std::function<void(const std::string& item_id)>;
using TrayDockingHandler = std::function<void(TrayDocking)>;

struct TrayOptions {
  std::string id;  // e.g. "brimcast-tray"
  std::optional<TrayIcon> icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;  // false: the menu opens on a right click only
  TrayEventHandler on_event;
  TrayMenuHandler on_menu;
  // Each change of docking() after the icon was made (main thread).
  TrayDockingHandler on_docking;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_tooltip(const std::string& text) = 0;
  virtual Status set_icon(const std::optional<TrayIcon>& icon) = 0;
  // Whether the desktop may show the tooltip while the pointer rests on the
  // icon (yes at first). Off, a tooltip on screen goes away; the text is kept.
  // An icon that never shows its tooltip has nothing to do.
  virtual Status set_tooltip_enabled(bool /*enabled*/) { return Status::ok(); }
  // NoHost while nothing shows the icon: no tray host on this desktop, or the
  // host went away. The icon docks again when a host appears; meanwhile the app
  // runs without one and the object keeps its state.
  virtual TrayDocking docking() const = 0;
  bool docked() const { return docking() == TrayDocking::Docked; }
  // Where the icon is now, asked of the desktop at the call (a tray host that
  // restarted may have put it elsewhere than the last event said); none while it
  // is not docked, or where the back end cannot tell.
  virtual std::optional<TrayGeometry> geometry() { return std::nullopt; }
};

}  // namespace shell
