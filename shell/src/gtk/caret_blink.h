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
// A caret that is blinking when blinking is turned off does not stop: WebKit goes
// on timing its blinks with no time between them, a busy web process that costs
// more than the blinking did, until the caret starts anew (it moves, or its field
// gets the focus again). So once blinking is off, `stopped` is told, and
// hold_caret_steady() starts the caret of each page anew where it is.
//
// Main thread only (GLib timers of the default main context, GTK settings).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>

namespace shell::gtk {

class CaretBlink {
 public:
  // `settings`: the GTK settings of the app's display, or null for none;
  // `stopped`: called each time blinking has been turned off.
  explicit CaretBlink(GtkSettings* settings, std::function<void()> stopped = {});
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
  std::function<void()> stopped_hook_;
  guint timer_ = 0;  // the pending stop, or 0
  std::int64_t last_input_us_ = 0;
  bool stopped_ = false;   // blinking turned off by us
  bool changing_ = false;  // our own change of the setting is under way
};

// Starts the caret of the field that has the focus in `view`'s page anew where it
// is, as it is: its text, its focus and its place in the text stay, and no input
// or focus event is fired (a field that tells its selection to scripts fires
// "select", as the selection of a character beside the caret is made and taken
// back). Nothing happens in a page without a focused field.
void hold_caret_steady(WebKitWebView* view);

}  // namespace shell::gtk
