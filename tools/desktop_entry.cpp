// Install-time writer of the launcher entry (share/applications/<id>.desktop):
// the same desktop-entry text launch at login writes, with the installed
// executable's absolute path in Exec, so the two entries name the same icon and
// window class and quote Exec the same way.
//
// usage: brimcast_desktop_entry <output> <executable> <name> <comment> <icon>
//                               <window class> <categories>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/desktop_entry.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: %s <output> <executable> <name> <comment> <icon> <window class> "
                 "<categories>\n",
                 argc > 0 ? argv[0] : "brimcast_desktop_entry");
    return 2;
  }
  shell::DesktopEntry entry;
  entry.exec = {argv[2]};
  entry.name = argv[3];
  entry.comment = argv[4];
  entry.icon = argv[5];
  entry.startup_wm_class = argv[6];
  entry.categories = argv[7];
  if (!std::filesystem::path(argv[2]).is_absolute()) {
    std::fprintf(stderr, "desktop entry: the executable's path must be absolute: %s\n", argv[2]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    if (shell::has_line_break(argv[i])) {
      std::fprintf(stderr, "desktop entry: a value holds a line break\n");
      return 1;
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << shell::desktop_entry_text(entry);
  out.close();
  if (!out) {
    std::fprintf(stderr, "desktop entry: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
