#include "gtk/xembed_tray.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/log.h"

// Xlib's macros (Status, Bool, None) clash with our names: include it last.
#include <X11/Xatom.h>
#include <gtk/gtkx.h>
#undef Status

namespace shell::gtk {

namespace {

constexpr long kSystemTrayRequestDock = 0;

struct PngReader {
  std::string_view bytes;
  size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->bytes.size() - r->at < length) {
    return CAIRO_STATUS_READ_ERROR;
  }
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

TrayRect rect_of(const GdkRectangle& r) {
  return TrayRect{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                  static_cast<double>(r.height)};
}

// Up to `count` 32-bit items of the property `name` of type `type` on `window`;
// empty when it is not set (or the window went away).
std::vector<unsigned long> window_property(Display* xdisplay, Window window, const char* name,
                                           Atom type, long count) {
  GdkDisplay* display = gdk_x11_lookup_xdisplay(xdisplay);
  std::vector<unsigned long> values;
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int got = XGetWindowProperty(xdisplay, window, XInternAtom(xdisplay, name, False), 0, count,
                                     False, type, &actual_type, &format, &items, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (got == Success && data != nullptr && actual_type == type && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) {
    XFree(data);
  }
  return values;
}

// The visual the host wants its icons on, when it names one this screen has.
unsigned long host_visual(Display* xdisplay, Window host) {
  auto ids = window_property(xdisplay, host, "_NET_SYSTEM_TRAY_VISUAL", XA_VISUALID, 1);
  if (ids.empty() || gdk_x11_screen_lookup_visual(GDK_X11_SCREEN(gdk_screen_get_default()),
                                                  static_cast<VisualID>(ids[0])) == nullptr) {
    return 0;
  }
  return ids[0];
}

}  // namespace

bool on_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

XEmbedTray::XEmbedTray(TrayOptions options, MainRunner on_main)
    : options_(std::move(options)), on_main_(std::move(on_main)) {
  load_image();
}

XEmbedTray::~XEmbedTray() {
  if (retry_source_ != 0) {
    g_source_remove(retry_source_);
  }
  if (watching_root_) {
    gdk_window_remove_filter(gdk_get_default_root_window(), &XEmbedTray::on_root_event, this);
  }
  watch_host(0);
  drop_plug();
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (image_ != nullptr) {
    cairo_surface_destroy(image_);
  }
}

void XEmbedTray::load_image() {
  if (image_ != nullptr) {
    cairo_surface_destroy(image_);
    image_ = nullptr;
  }
  if (!options_.icon || options_.icon->png.empty()) {
    return;
  }
  PngReader reader{options_.icon->png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&read_png, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    detail::log().warn("tray icon {}: the image is not a readable PNG", options_.id);
    cairo_surface_destroy(surface);
    return;
  }
  image_ = surface;
}

void XEmbedTray::start() {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  std::string name =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  selection_ = XInternAtom(GDK_DISPLAY_XDISPLAY(display), name.c_str(), False);
  // A host that starts (or restarts) later announces itself on the root window.
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(
      root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
  gdk_window_add_filter(root, &XEmbedTray::on_root_event, this);
  watching_root_ = true;
  build_menu();
  dock();
}

void XEmbedTray::make_plug(unsigned long visual) {
  plug_ = gtk_plug_new(0);
  GdkVisual* on =
      visual == 0 ? nullptr
                  : gdk_x11_screen_lookup_visual(GDK_X11_SCREEN(gdk_screen_get_default()), visual);
  if (on != nullptr) {
    gtk_widget_set_visual(plug_, on);
  }
  plug_visual_ = visual;
  plug_has_alpha_ = on != nullptr && gdk_visual_get_depth(on) == 32;
  gtk_widget_set_app_paintable(plug_, TRUE);
  if (!plug_has_alpha_) {
    // The panel's own background is restored under the image before each draw,
    // straight on the window: a back buffer of GTK's would not hold it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(plug_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gtk_widget_set_size_request(plug_, 22, 22);
  gtk_widget_add_events(plug_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK);
  apply_tooltip();
  g_signal_connect(plug_, "embedded", G_CALLBACK(&XEmbedTray::on_embedded), this);
  g_signal_connect(plug_, "delete-event", G_CALLBACK(&XEmbedTray::on_delete), this);
  g_signal_connect(plug_, "destroy", G_CALLBACK(&XEmbedTray::on_destroy), this);
  g_signal_connect(plug_, "draw", G_CALLBACK(&XEmbedTray::on_draw), this);
  g_signal_connect(plug_, "enter-notify-event", G_CALLBACK(&XEmbedTray::on_crossing), this);
  g_signal_connect(plug_, "leave-notify-event", G_CALLBACK(&XEmbedTray::on_crossing), this);
  g_signal_connect(plug_, "button-press-event", G_CALLBACK(&XEmbedTray::on_button), this);
  g_signal_connect(plug_, "button-release-event", G_CALLBACK(&XEmbedTray::on_button), this);
  g_signal_connect(plug_, "motion-notify-event", G_CALLBACK(&XEmbedTray::on_motion), this);
  // Realised but not mapped: the host maps it once embedded.
  gtk_widget_realize(plug_);
  GdkWindow* window = gtk_widget_get_window(plug_);
  if (plug_has_alpha_) {
    const GdkRGBA clear{0, 0, 0, 0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(window, &clear);
    G_GNUC_END_IGNORE_DEPRECATIONS
  } else {
    // No pattern is X's ParentRelative: the panel shows through.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(window, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

void XEmbedTray::drop_plug() {
  if (plug_ == nullptr) {
    return;
  }
  g_signal_handlers_disconnect_by_data(plug_, this);
  gtk_widget_destroy(plug_);
  plug_ = nullptr;
}

void XEmbedTray::set_docking(TrayDocking docking) {
  if (docking_.exchange(docking) != docking && options_.on_docking) {
    options_.on_docking(docking);
  }
}

void XEmbedTray::watch_host(unsigned long manager) {
  if (manager == host_) {
    return;
  }
  if (host_window_ != nullptr) {
    gdk_window_remove_filter(host_window_, &XEmbedTray::on_host_event, this);
    g_object_unref(host_window_);
    host_window_ = nullptr;
  }
  host_ = manager;
  host_foreground_.reset();
  if (manager == 0) {
    return;
  }
  // A host may change its colours (a new theme) while the icon is docked.
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  host_window_ = gdk_x11_window_foreign_new_for_display(display, manager);
  if (host_window_ != nullptr) {
    gdk_window_set_events(
        host_window_,
        static_cast<GdkEventMask>(gdk_window_get_events(host_window_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(host_window_, &XEmbedTray::on_host_event, this);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  read_host_colours();
}

void XEmbedTray::read_host_colours() {
  // Foreground, then the error, warning and success colours: 16 bits a channel.
  auto colours = window_property(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), host_,
                                 "_NET_SYSTEM_TRAY_COLORS", XA_CARDINAL, 12);
  if (colours.size() >= 3) {
    host_foreground_ = GdkRGBA{static_cast<double>(colours[0] & 0xffff) / 65535.0,
                               static_cast<double>(colours[1] & 0xffff) / 65535.0,
                               static_cast<double>(colours[2] & 0xffff) / 65535.0, 1.0};
  } else {
    host_foreground_.reset();
  }
  if (plug_ != nullptr) {
    gtk_widget_queue_draw(plug_);
  }
}

GdkFilterReturn XEmbedTray::on_host_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == PropertyNotify && event->xproperty.window == self->host_ &&
      event->xproperty.atom ==
          XInternAtom(event->xproperty.display, "_NET_SYSTEM_TRAY_COLORS", False)) {
    self->read_host_colours();
  }
  return GDK_FILTER_CONTINUE;
}

void XEmbedTray::dock() {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_grab(display);
  Window manager = XGetSelectionOwner(xdisplay, selection_);
  gdk_x11_display_ungrab(display);
  if (manager == 0) {
    detail::log().info("tray icon {} is not shown: no tray host on this desktop; waiting for one",
                       options_.id);
    watch_host(0);
    set_docking(TrayDocking::NoHost);
    return;
  }
  watch_host(manager);
  // An icon made for an earlier host's visual cannot be embedded in this one's.
  const unsigned long visual = host_visual(xdisplay, manager);
  if (plug_ != nullptr && plug_visual_ != visual) {
    drop_plug();
  }
  if (plug_ == nullptr) {
    make_plug(visual);
  }
  set_docking(TrayDocking::Pending);
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = manager;
  message.message_type = XInternAtom(xdisplay, "_NET_SYSTEM_TRAY_OPCODE", False);
  message.format = 32;
  message.data.l[0] = CurrentTime;
  message.data.l[1] = kSystemTrayRequestDock;
  message.data.l[2] = static_cast<long>(gtk_plug_get_id(GTK_PLUG(plug_)));
  // The host may be gone again by now: its error must not end the process.
  gdk_x11_display_error_trap_push(display);
  XSendEvent(xdisplay, manager, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
  XSync(xdisplay, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    detail::log().warn("tray icon {}: the tray host went away before docking", options_.id);
  }
  if (retry_source_ == 0) {
    retry_source_ = g_timeout_add_seconds(
        2,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<XEmbedTray*>(data);
          if (self->docked()) {
            self->retry_source_ = 0;
            return G_SOURCE_REMOVE;
          }
          self->retry_source_ = 0;
          self->dock();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void XEmbedTray::undocked(const char* why) {
  if (docked()) {
    detail::log().info("tray icon {} undocked: {}; docking again when a tray host appears",
                       options_.id, why);
  }
  set_docking(TrayDocking::NoHost);
}

GdkFilterReturn XEmbedTray::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == ClientMessage &&
      event->xclient.message_type == XInternAtom(event->xclient.display, "MANAGER", False) &&
      static_cast<unsigned long>(event->xclient.data.l[1]) == self->selection_) {
    if (!self->docked()) {
      self->dock();
    }
  }
  return GDK_FILTER_CONTINUE;
}

void XEmbedTray::on_embedded(GtkWidget*, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  gtk_widget_show(self->plug_);
  detail::log().info("tray icon {} docked", self->options_.id);
  self->set_docking(TrayDocking::Docked);
}

gboolean XEmbedTray::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  // The host died or let the icon go: keep the icon for the next host.
  auto* self = static_cast<XEmbedTray*>(data);
  gtk_widget_hide(widget);
  self->undocked("the tray host went away");
  return TRUE;
}

void XEmbedTray::on_destroy(GtkWidget*, gpointer data) {
  // The window went with its host after all: a new plug is made for the next one.
  auto* self = static_cast<XEmbedTray*>(data);
  self->plug_ = nullptr;
  self->undocked("the icon's window was destroyed");
}

gboolean XEmbedTray::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  // No square of our own behind the image: the panel shows around it.
  if (self->plug_has_alpha_) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  } else if (GdkWindow* window = gtk_widget_get_window(widget)) {
    XClearArea(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), 0, 0, 0, 0, False);
  }
  if (self->image_ == nullptr) {
    return TRUE;
  }
  const int iw = cairo_image_surface_get_width(self->image_);
  const int ih = cairo_image_surface_get_height(self->image_);
  if (iw <= 0 || ih <= 0) {
    return TRUE;
  }
  const double side = std::min(width, height) * 0.8;
  const double scale = side / std::max(iw, ih);
  cairo_save(cr);
  cairo_translate(cr, (width - iw * scale) / 2, (height - ih * scale) / 2);
  cairo_scale(cr, scale, scale);
  if (self->options_.icon && self->options_.icon->as_template) {
    // A template image takes the panel's foreground colour: the one its host
    // names, else the theme's.
    GdkRGBA colour;
    if (self->host_foreground_) {
      colour = *self->host_foreground_;
    } else {
      gtk_style_context_get_color(style, gtk_widget_get_state_flags(widget), &colour);
    }
    gdk_cairo_set_source_rgba(cr, &colour);
    cairo_mask_surface(cr, self->image_, 0, 0);
  } else {
    cairo_set_source_surface(cr, self->image_, 0, 0);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return TRUE;
}

std::optional<TrayGeometry> XEmbedTray::current_geometry() const {
  GdkWindow* window = plug_ != nullptr ? gtk_widget_get_window(plug_) : nullptr;
  if (window == nullptr) {
    return std::nullopt;
  }
  // A round trip to the X server: the host may have moved the icon since.
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  TrayGeometry g;
  g.rect = TrayRect{static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(gdk_window_get_width(window)),
                    static_cast<double>(gdk_window_get_height(window))};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), window)) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    g.monitor = rect_of(area);
  }
  return g;
}

std::optional<TrayGeometry> XEmbedTray::geometry() {
  std::optional<TrayGeometry> g;
  on_main_([this, &g] {
    if (docked()) {
      g = current_geometry();
    }
  });
  return g;
}

TrayEvent XEmbedTray::event_of(TrayEventKind kind) const {
  TrayEvent e;
  e.kind = kind;
  if (auto g = current_geometry()) {
    e.rect = g->rect;
    e.monitor = g->monitor;
  }
  return e;
}

void XEmbedTray::deliver(const TrayEvent& event) {
  if (options_.on_event) {
    options_.on_event(event);
  }
}

gboolean XEmbedTray::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  if (event->detail == GDK_NOTIFY_INFERIOR) {
    return FALSE;
  }
  self->deliver(self->event_of(event->type == GDK_ENTER_NOTIFY ? TrayEventKind::Enter
                                                               : TrayEventKind::Leave));
  return FALSE;
}

gboolean XEmbedTray::on_motion(GtkWidget*, GdkEventMotion*, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  self->deliver(self->event_of(TrayEventKind::Move));
  return FALSE;
}

gboolean XEmbedTray::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<XEmbedTray*>(data);
  MouseButton button = MouseButton::Left;
  if (event->button == 2) {
    button = MouseButton::Middle;
  } else if (event->button == 3) {
    button = MouseButton::Right;
  } else if (event->button != 1) {
    return FALSE;  // the wheel and extra buttons
  }
  TrayEvent e = self->event_of(event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick
                                                                : TrayEventKind::Click);
  e.button = button;
  e.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
  if (event->type == GDK_3BUTTON_PRESS) {
    return FALSE;
  }
  const bool opens_menu = event->type == GDK_BUTTON_PRESS &&
                          (button == MouseButton::Right ||
                           (button == MouseButton::Left && self->options_.menu_on_left_click));
  if (opens_menu && self->menu_ != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
  }
  self->deliver(e);
  return TRUE;
}

void XEmbedTray::build_menu() {
  if (options_.menu.empty()) {
    return;
  }
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& item : options_.menu) {
    GtkWidget* entry = item.separator ? gtk_separator_menu_item_new()
                                      : gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
    if (!item.separator) {
      g_object_set_data_full(G_OBJECT(entry), "brimcast-item-id", g_strdup(item.id.c_str()),
                             g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                         auto* self = static_cast<XEmbedTray*>(data);
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(mi), "brimcast-item-id"));
                         if (self->options_.on_menu && id != nullptr) {
                           self->options_.on_menu(id);
                         }
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);
  // The tooltip would sit over the menu it opened from, where the pointer rests.
  const auto follow_menu = +[](GtkWidget* menu, gpointer data) {
    auto* self = static_cast<XEmbedTray*>(data);
    self->menu_open_ = gtk_widget_get_mapped(menu) != FALSE;
    self->apply_tooltip();
  };
  g_signal_connect_after(menu_, "map", G_CALLBACK(follow_menu), this);
  g_signal_connect_after(menu_, "unmap", G_CALLBACK(follow_menu), this);
}

Status XEmbedTray::set_tooltip(const std::string& text) {
  on_main_([this, text] {
    options_.tooltip = text;
    apply_tooltip();
  });
  return Status::ok();
}

Status XEmbedTray::set_tooltip_enabled(bool enabled) {
  on_main_([this, enabled] {
    tooltip_enabled_ = enabled;
    apply_tooltip();
  });
  return Status::ok();
}

// The text is always the plug's; whether GTK asks for it is the switch, and it is
// off while the menu is open.
void XEmbedTray::apply_tooltip() {
  if (plug_ == nullptr) {
    return;
  }
  gtk_widget_set_tooltip_text(plug_, options_.tooltip.empty() ? nullptr : options_.tooltip.c_str());
  if (!tooltip_enabled_ || menu_open_) {
    gtk_widget_set_has_tooltip(plug_, FALSE);
    // Takes down a tooltip already on screen.
    gtk_widget_trigger_tooltip_query(plug_);
  }
}

Status XEmbedTray::set_icon(const std::optional<TrayIcon>& icon) {
  on_main_([this, icon] {
    options_.icon = icon;
    load_image();
    if (plug_ != nullptr) {
      gtk_widget_queue_draw(plug_);
    }
  });
  return Status::ok();
}

}  // namespace shell::gtk
