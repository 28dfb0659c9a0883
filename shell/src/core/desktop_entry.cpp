#include "shell/desktop_entry.h"

#include <string_view>

namespace shell {

namespace {

// One argument of an Exec key: quoted when it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes; `%` doubled.
std::string exec_argument(const std::string& arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  std::string out;
  if (quote) {
    out.push_back('"');
  }
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out.push_back('\\');
    }
    if (c == '%') {
      out.push_back('%');
    }
    out.push_back(c);
  }
  if (quote) {
    out.push_back('"');
  }
  // The string-value escape applies on top of the quoting: every backslash
  // is written twice.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') {
      escaped.push_back('\\');
    }
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

std::string exec_value(const std::vector<std::string>& argv) {
  std::string exec;
  for (const auto& a : argv) {
    if (!exec.empty()) {
      exec += ' ';
    }
    exec += exec_argument(a);
  }
  return exec;
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  auto key = [&text](std::string_view name, const std::string& value) {
    if (!value.empty()) {
      text.append(name).append("=").append(value).append("\n");
    }
  };
  key("Name", entry.name);
  key("Comment", entry.comment);
  key("Exec", exec_value(entry.exec));
  key("Icon", entry.icon);
  text += "Terminal=false\n";
  key("Categories", entry.categories);
  key("StartupWMClass", entry.startup_wm_class);
  for (const auto& [name, value] : entry.extra) {
    text.append(name).append("=").append(value).append("\n");
  }
  return text;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace shell
