#include <gtk/gtk.h>

#include "gtk/app_dialogs.h"
#include "gtk/window_icons.h"
#include "shell/backends.h"

namespace shell {

void show_start_failure_without_app(const ShellConfig& config, const std::string& text) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return;
  }
  // The dialog of an app that could not start, matched to its launcher entry like
  // the windows of one that did.
  if (!config.product_name.empty()) {
    gdk_set_program_class(config.product_name.c_str());
  }
  gtk::set_default_window_icons(config.window_icons);
  gtk::show_failure_dialog(config.product_name, text);
}

}  // namespace shell
