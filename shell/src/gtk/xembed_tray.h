// The gtk back end's tray icon: our own XEmbed system-tray icon. A GtkPlug asks
// the tray host that owns the selection _NET_SYSTEM_TRAY_S<screen> to dock it; the
// plug then reports enter, leave, button and double-click events with its own
// rectangle and its monitor's, shows the tooltip, draws the image and opens the
// context menu.
//
// The icon follows the panel it sits in: it is made on the visual the host names
// in _NET_SYSTEM_TRAY_VISUAL and drawn with no background of its own — clear on
// a visual with alpha, the panel's own background (parent-relative) on any other
// — and a template image takes the foreground colour the host sets in
// _NET_SYSTEM_TRAY_COLORS, else the theme's.
//
// A host that goes away (a panel restart) does not take the icon with it: the
// plug refuses the destruction, reports itself undocked, and docks again when a
// host announces itself with a MANAGER message on the root window. Without any
// host the icon simply waits, undocked. Each change of docking() reaches the
// options' on_docking handler.
//
// Threading: made, driven and destroyed on the main thread; set_tooltip,
// set_tooltip_enabled, set_icon and geometry may be called from any thread (they run on
// the main thread through `on_main`, which waits for the answer).
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/tray.h"

namespace shell::gtk {

// The default GDK display is an X11 one (XEmbed icons need it).
bool on_x11_display();

// Runs the task on the main thread and returns once it has run.
using MainRunner = std::function<void(std::function<void()>)>;

class XEmbedTray final : public Tray {
 public:
  XEmbedTray(TrayOptions options, MainRunner on_main);
  ~XEmbedTray() override;
  XEmbedTray(const XEmbedTray&) = delete;
  XEmbedTray& operator=(const XEmbedTray&) = delete;

  // Main thread: watches the root window for hosts and asks the current one.
  void start();

  const std::string& id() const override { return options_.id; }
  Status set_tooltip(const std::string& text) override;
  Status set_icon(const std::optional<TrayIcon>& icon) override;
  Status set_tooltip_enabled(bool enabled) override;
  TrayDocking docking() const override { return docking_.load(); }
  std::optional<TrayGeometry> geometry() override;

 private:
  void dock();
  // `visual`: the host's X visual id, 0 for the screen's default visual.
  void make_plug(unsigned long visual);
  void drop_plug();
  void set_docking(TrayDocking docking);
  void undocked(const char* why);
  // Follows the host's window `manager` for its colours (0: none any more).
  void watch_host(unsigned long manager);
  void read_host_colours();
  void build_menu();
  // Main thread: the plug's place on screen, asked of the X server now.
  std::optional<TrayGeometry> current_geometry() const;
  TrayEvent event_of(TrayEventKind kind) const;
  void deliver(const TrayEvent& event);
  void load_image();
  void apply_tooltip();

  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static GdkFilterReturn on_host_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void on_embedded(GtkWidget* plug, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);

  TrayOptions options_;
  MainRunner on_main_;
  std::atomic<TrayDocking> docking_{TrayDocking::NoHost};
  GtkWidget* plug_ = nullptr;
  unsigned long plug_visual_ = 0;  // the visual id asked for when the plug was made
  bool plug_has_alpha_ = false;    // drawn clear; else on the panel's own background
  unsigned long host_ = 0;         // the X window owning the tray selection
  GdkWindow* host_window_ = nullptr;
  std::optional<GdkRGBA> host_foreground_;
  GtkWidget* menu_ = nullptr;
  cairo_surface_t* image_ = nullptr;
  bool tooltip_enabled_ = true;
  bool menu_open_ = false;       // the context menu is on screen
  unsigned long selection_ = 0;  // the X atom _NET_SYSTEM_TRAY_S<screen>
  bool watching_root_ = false;
  // A host that has just taken the selection may not listen for requests yet:
  // the request is repeated until the icon is embedded.
  guint retry_source_ = 0;
};

}  // namespace shell::gtk
