#include "gtk/input_order.h"

#include "core/log.h"

namespace shell::gtk {

namespace {

// How long held pointer input waits for the page to handle another key press
// before it goes on without: a key that never reaches the page (one the input
// method kept, or one sent while a page was loading) holds no click for longer.
constexpr guint kStallMilliseconds = 1000;

bool is_button(const GdkEvent* e) {
  switch (e->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      return true;
    default:
      return false;
  }
}

// Pointer input that keeps its place behind a held button event.
bool is_pointer(const GdkEvent* e) {
  switch (e->type) {
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      return true;
    default:
      return is_button(e);
  }
}

bool is_multi_press(const GdkEvent* e) {
  return e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<InputOrder*>(self)->page_changed();
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<InputOrder*>(self)->page_changed();
}

}  // namespace

InputOrder::InputOrder(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "event", G_CALLBACK(&InputOrder::on_event), this);
  // Before the view's own handler, and after it only when the view did not take
  // the key (WebKit hands a key the page left unhandled back to the window that
  // way): what the view took is what the page will count.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&InputOrder::on_key_press), this);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&InputOrder::on_key_press_passed),
                         this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

InputOrder::~InputOrder() {
  g_signal_handlers_disconnect_by_data(view_, this);
  stop_watching();
  for (const Held& h : held_) {
    gdk_event_free(h.event);
  }
}

void InputOrder::keys_handled(std::uint64_t count) {
  reported_ = count;
  std::uint64_t handled = count + offset_;
  if (handled > forwarded_) {
    // The page handled keys we did not see go in (or a stall wrote off keys that
    // came after all): count from what it says.
    const std::uint64_t over = handled - forwarded_;
    offset_ = offset_ > over ? offset_ - over : 0;
    handled = forwarded_;
  }
  if (handled > handled_) {
    handled_ = handled;
    if (!held_.empty()) {
      watch_progress();
    }
  }
  hand_on();
}

void InputOrder::page_changed() {
  forwarded_ = handled_ = reported_ = offset_ = 0;
  hand_on();
}

gboolean InputOrder::on_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  if (self->replaying_ || !is_pointer(event)) {
    return FALSE;
  }
  // A button event waits for the keys before it; the pointer input after a held
  // one waits with it.
  if (!self->held_.empty() || (is_button(event) && self->keys_pending())) {
    self->hold(event);
    return TRUE;
  }
  return FALSE;
}

gboolean InputOrder::on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
  ++static_cast<InputOrder*>(data)->forwarded_;
  return FALSE;
}

gboolean InputOrder::on_key_press_passed(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  if (self->forwarded_ > 0) {
    --self->forwarded_;
  }
  return FALSE;
}

gboolean InputOrder::on_stalled(gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  self->stall_timer_ = 0;
  detail::log().debug("page handled no key for {} ms: {} held pointer event(s) go on",
                      kStallMilliseconds, self->held_.size());
  // What the page did not tell is taken as handled from here on.
  self->offset_ = self->forwarded_ > self->reported_ ? self->forwarded_ - self->reported_ : 0;
  self->handled_ = self->forwarded_;
  self->hand_on();
  return G_SOURCE_REMOVE;
}

void InputOrder::hold(GdkEvent* event) {
  held_.push_back({gdk_event_copy(event), forwarded_});
  if (held_.size() == 1) {
    watch_progress();
  }
}

void InputOrder::hand_on() {
  g_object_ref(view_);
  while (!held_.empty() && held_.front().keys_before <= handled_) {
    GdkEvent* event = held_.front().event;
    held_.pop_front();
    // GDK follows the second press of a double click with a double press, and
    // WebKit, seeing it queued behind, takes only the double press: as it would
    // have here.
    const bool superseded =
        event->type == GDK_BUTTON_PRESS && !held_.empty() && is_multi_press(held_.front().event);
    if (!superseded) {
      replaying_ = true;
      gtk_widget_event(GTK_WIDGET(view_), event);
      replaying_ = false;
    }
    gdk_event_free(event);
  }
  if (held_.empty()) {
    stop_watching();
  }
  g_object_unref(view_);
}

void InputOrder::watch_progress() {
  stop_watching();
  stall_timer_ = g_timeout_add(kStallMilliseconds, &InputOrder::on_stalled, this);
}

void InputOrder::stop_watching() {
  if (stall_timer_ != 0) {
    g_source_remove(stall_timer_);
    stall_timer_ = 0;
  }
}

}  // namespace shell::gtk
