// What a test reads of the dialogs of the app under test on an X display: the
// mapped toplevel windows of a title, how a window presents itself to a window
// manager (a dialog, modal, transient for which window), and the text the app
// offers as the PRIMARY selection (a GTK label selects all of its text, and
// offers it so, when it takes the keyboard focus).
//
// One thread, like the other probes of tray_host.h.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The mapped children of the root window whose _NET_WM_NAME is `title`.
std::vector<unsigned long> mapped_windows_titled(const std::string& display,
                                                 const std::string& title);

struct DialogHints {
  bool dialog = false;              // _NET_WM_WINDOW_TYPE is _NET_WM_WINDOW_TYPE_DIALOG
  bool modal = false;               // _NET_WM_STATE holds _NET_WM_STATE_MODAL
  unsigned long transient_for = 0;  // WM_TRANSIENT_FOR, 0 when none
};
// None when the window is gone.
std::optional<DialogHints> dialog_hints(const std::string& display, unsigned long window);

// The PRIMARY selection as UTF-8 text, asked of its owner; none when nobody owns it
// or no answer came within `limit`.
std::optional<std::string> primary_selection(const std::string& display,
                                             std::chrono::milliseconds limit);

}  // namespace testsupport
