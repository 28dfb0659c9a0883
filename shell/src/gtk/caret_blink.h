// The caret of a text field in the app's pages stops blinking as a GTK entry's
// does: once gtk-cursor-blink-timeout seconds pass without a key or a click in any
// of the app's pages it stays shown, and the next key or click sets it blinking
// again. WebKit follows the desktop's gtk-cursor-blink, and its changes, but blinks
// for as long as a field has the focus, and each blink repaints the page and its
// window: about a percent of a core while a field waits and nobody types.
//
// It goes through this process's GTK settings, which WebKit hands on to the web
// process: blinking is turned off for the app when the time has passed, and given
// back to the desktop's own setting at the next input. A desktop that does not
// blink is left as it is.
//
// Main thread only (GLib timers of the default main context, GTK settings).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace shell::gtk {

class CaretBlink {
 public:
  // `settings`: the GTK settings of the app's display, or null for none.
  explicit CaretBlink(GtkSettings* settings);
  ~CaretBlink();  // gives blinking back to the desktop's setting
  CaretBlink(const CaretBlink&) = delete;
  CaretBlink& operator=(const CaretBlink&) = delete;

  // A key or a button was pressed in one of the app's pages.
  void input();

 private:
  static gboolean on_timeout(gpointer self);
  static void on_setting(GObject*, GParamSpec*, gpointer self);
  bool desktop_blinks() const;
  void arm(std::int64_t after_us);
  void disarm();
  void give_back();

  GtkSettings* settings_;  // a reference of ours, or null
  guint timer_ = 0;        // the pending stop, or 0
  std::int64_t last_input_us_ = 0;
  bool stopped_ = false;   // blinking turned off by us
  bool changing_ = false;  // our own change of the setting is under way
};

}  // namespace shell::gtk
