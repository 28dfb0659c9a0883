// DesktopEntry: the text of a freedesktop.org desktop entry that launches this
// app, shared by the launcher entry an installation puts into share/applications
// and the autostart entry of launch at login, so both name the same icon and
// window class.
//
// Plain value and free functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct DesktopEntry {
  std::string name;
  std::string comment;            // no Comment key when empty
  std::vector<std::string> exec;  // the program's absolute path, then its arguments
  std::string icon;               // an icon name of the icon theme; none when empty
  std::string startup_wm_class;   // the class part of the windows' WM_CLASS
  std::string categories;         // e.g. "Utility;"; none when empty
  // Further keys written last, in this order (e.g. X-GNOME-Autostart-enabled).
  std::vector<std::pair<std::string, std::string>> extra;
};

// The entry's text, group "[Desktop Entry]" with Type=Application. Values are
// written as given: callers refuse line breaks first (holds_line_break).
std::string desktop_entry_text(const DesktopEntry& entry);

// The Exec value of a command line: each argument quoted when it holds a
// reserved character, `%` doubled, and the string escape applied on top.
std::string exec_value(const std::vector<std::string>& argv);

// Whether the text holds a line break, which in a value would start a key of its
// own.
bool has_line_break(std::string_view text);

}  // namespace shell
