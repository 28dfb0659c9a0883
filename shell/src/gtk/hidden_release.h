// What the app's pages give back once none of its windows is on screen, which is
// most of a tray app's day. A page lets go of what only drawing it needs as its
// window hides (the web UI drops its charts then); once the last window has been
// hidden for a while, with none shown again meanwhile, each page's web process is
// asked to collect the script heap (an idle page allocates too little for the
// engine to collect on its own) and to return its allocator's free pages, and the
// app returns its own. Asked once per hiding: a window shown and hidden again
// before the delay passed, as a popover hovered twice, costs one release.
//
// Main thread only (GLib timers of the default main context, WebKit calls).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace shell::gtk {

class HiddenRelease {
 public:
  // `release` runs on the main thread `delay` after the last window was hidden.
  HiddenRelease(std::chrono::milliseconds delay, std::function<void()> release);
  ~HiddenRelease();
  HiddenRelease(const HiddenRelease&) = delete;
  HiddenRelease& operator=(const HiddenRelease&) = delete;

  // Whether any window of the app is on screen now; told after every change.
  void on_screen(bool any);

 private:
  static gboolean fire(gpointer self);
  void cancel();

  std::chrono::milliseconds delay_;
  std::function<void()> release_;
  guint timer_ = 0;          // the pending release, or 0
  bool shown_since_ = true;  // a window was on screen since the last release
};

// Asks the web process of `view` (the page of window `label`) to release what its
// hidden pages hold; its answer, or that there was none, goes to the debug log.
void ask_page_to_release(WebKitWebView* view, const std::string& label);

// Returns the free pages of this process's C allocator to the system.
void release_own_free_memory();

}  // namespace shell::gtk
