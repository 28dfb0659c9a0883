// Keeps a page's pointer input behind the keys typed before it.
//
// WebKit hands a view's key events to its web process one at a time, each once the
// page has handled the one before, while pointer events go to the web process on a
// queue of their own, at once. When a key costs the page more than the gap to the
// next one, the keys wait in the view and a click made meanwhile overtakes them:
// it moves the focus (to a Save button, say) and acts before the field has taken
// the last keys, which then land on the button. So typed text was lost before a
// click, on slow machines most.
//
// The page tells how many key presses it has handled since it loaded (the bridge
// script counts them). A button press or release that comes while the view holds
// key presses the page has not handled yet is kept back, with the pointer input
// that follows it, until the page has handled every key press that came before
// it; then they go to the view in their order. A page that stops telling (one
// that is loading, or busy elsewhere) holds nothing for longer than a second
// without a key handled.
//
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>

namespace shell::gtk {

class InputOrder {
 public:
  explicit InputOrder(WebKitWebView* view);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // The page has handled `count` key presses since it loaded.
  void keys_handled(std::uint64_t count);
  // A new page took the view: it counts its keys from zero, and what was held for
  // the old one goes on.
  void page_changed();

 private:
  struct Held {
    GdkEvent* event;            // our copy
    std::uint64_t keys_before;  // key presses handed to the view before it
  };

  static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_key_press_passed(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_stalled(gpointer self);

  bool keys_pending() const { return handled_ < forwarded_; }
  void hold(GdkEvent* event);
  void hand_on();
  void watch_progress();
  void stop_watching();

  WebKitWebView* view_;          // not owned; outlives us (we are dropped as it is destroyed)
  std::uint64_t forwarded_ = 0;  // key presses the view took
  std::uint64_t handled_ = 0;    // of them, those the page has handled
  std::uint64_t reported_ = 0;   // the page's own count, last told
  std::uint64_t offset_ = 0;     // keys the page never told of, written off at a stall
  std::deque<Held> held_;
  bool replaying_ = false;
  guint stall_timer_ = 0;
};

}  // namespace shell::gtk
