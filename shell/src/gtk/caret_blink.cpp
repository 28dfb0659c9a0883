#include "gtk/caret_blink.h"

#include <algorithm>
#include <utility>

namespace shell::gtk {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

// A caret starts anew when the selection leaves its place and comes back. With a
// character beside it, a selection of that character is made and taken back at
// once. In an empty field there is none: the selection is cleared, so that the
// next frame drops the caret, and put back at the field's start a frame later, or
// as soon as a key or a button is pressed, before the page handles it.
constexpr const char* kSteadyCaretScript = R"((() => {
  const selection = getSelection();
  const field = document.activeElement;
  if (selection.type !== 'Caret' || !field || !(field.isContentEditable || typeof field.select === 'function')) return;
  for (const [there, back] of [['forward', 'backward'], ['backward', 'forward']]) {
    selection.modify('extend', there, 'character');
    if (selection.type === 'Range') {
      selection.modify('extend', back, 'character');
      return;
    }
  }
  if (typeof field.select !== 'function' || field.value !== '') return;
  selection.removeAllRanges();
  const restore = () => {
    removeEventListener('keydown', restore, true);
    removeEventListener('mousedown', restore, true);
    if (document.activeElement === field && getSelection().type === 'None') field.select();
  };
  addEventListener('keydown', restore, true);
  addEventListener('mousedown', restore, true);
  requestAnimationFrame(() => requestAnimationFrame(restore));
})())";

// The desktop's time without input after which a caret stops blinking.
std::int64_t timeout_us(GtkSettings* settings) {
  gint seconds = 10;
  g_object_get(settings, "gtk-cursor-blink-timeout", &seconds, nullptr);
  return std::max<std::int64_t>(seconds, 1) * kMicrosecondsPerSecond;
}

}  // namespace

CaretBlink::CaretBlink(GtkSettings* settings, std::function<void()> stopped)
    : settings_(settings), stopped_hook_(std::move(stopped)) {
  if (settings_ == nullptr) {
    return;
  }
  g_object_ref(settings_);
  last_input_us_ = g_get_monotonic_time();
  g_signal_connect(settings_, "notify::gtk-cursor-blink", G_CALLBACK(&CaretBlink::on_setting),
                   this);
  g_signal_connect(settings_, "notify::gtk-cursor-blink-timeout",
                   G_CALLBACK(&CaretBlink::on_setting), this);
  if (desktop_blinks()) {
    arm(timeout_us(settings_));
  }
}

CaretBlink::~CaretBlink() {
  if (settings_ == nullptr) {
    return;
  }
  disarm();
  g_signal_handlers_disconnect_by_data(settings_, this);
  give_back();
  g_object_unref(settings_);
}

void CaretBlink::input() {
  if (settings_ == nullptr) {
    return;
  }
  last_input_us_ = g_get_monotonic_time();
  give_back();
  if (timer_ == 0 && desktop_blinks()) {
    arm(timeout_us(settings_));
  }
}

// While blinking is not turned off by us, the setting is the desktop's.
bool CaretBlink::desktop_blinks() const {
  gboolean blink = FALSE;
  g_object_get(settings_, "gtk-cursor-blink", &blink, nullptr);
  return blink != FALSE;
}

void CaretBlink::arm(std::int64_t after_us) {
  disarm();
  const auto ms = static_cast<guint>(after_us / 1000 + 1);
  timer_ = g_timeout_add(ms, &CaretBlink::on_timeout, this);
}

void CaretBlink::disarm() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

gboolean CaretBlink::on_timeout(gpointer data) {
  auto* self = static_cast<CaretBlink*>(data);
  self->timer_ = 0;
  const std::int64_t idle = g_get_monotonic_time() - self->last_input_us_;
  const std::int64_t timeout = timeout_us(self->settings_);
  if (idle < timeout) {
    self->arm(timeout - idle);
  } else if (!self->stopped_ && self->desktop_blinks()) {
    self->changing_ = true;
    g_object_set(self->settings_, "gtk-cursor-blink", FALSE, nullptr);
    self->changing_ = false;
    self->stopped_ = true;
    if (self->stopped_hook_) {
      self->stopped_hook_();
    }
  }
  return G_SOURCE_REMOVE;
}

void CaretBlink::on_setting(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<CaretBlink*>(data);
  if (self->changing_ || self->stopped_) {
    return;
  }
  // The desktop's setting changed: blinking now, the time runs from here; not
  // blinking, there is nothing to stop.
  self->disarm();
  if (self->desktop_blinks()) {
    self->arm(timeout_us(self->settings_));
  }
}

void CaretBlink::give_back() {
  if (!stopped_) {
    return;
  }
  stopped_ = false;
  changing_ = true;
  gtk_settings_reset_property(settings_, "gtk-cursor-blink");
  changing_ = false;
}

void hold_caret_steady(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, kSteadyCaretScript, -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace shell::gtk
