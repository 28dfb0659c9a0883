// Making the app object: the gtk back end (GTK 3 + WebKitGTK windows, pages on
// brimcast://localhost/) and the loopback back end (the same pages and bridge
// over http://127.0.0.1:<port>/ for a browser). The binary picks gtk when a
// display is available, else loopback.
//
// Call from the thread that will call App::run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/result.h"

namespace shell {

// True when DISPLAY or WAYLAND_DISPLAY is set and GTK can open it.
bool display_available();

// Initialises GTK; fails when no display can be opened.
Result<std::unique_ptr<App>> make_gtk_app(ShellConfig config);

// Shows the failure of a start that ends before any app is made (a data folder
// refused) as App::show_start_failure does on the gtk back end — a dialog titled
// with the product's name, with its icons — and returns once it was dismissed;
// nothing when no display opens. Makes nothing in the app's folders.
void show_start_failure_without_app(const ShellConfig& config, const std::string& text);

struct LoopbackOptions {
  // Receives the start line "Brimcast UI: http://127.0.0.1:<port>/?token=<token>"
  // once, when run() starts. Empty: printed to standard output and flushed.
  std::function<void(const std::string& line)> announce;
  int port = 0;  // 0: an ephemeral port
};

// The loopback app with what its clients need to know.
class LoopbackApp : public App {
 public:
  virtual int port() const = 0;
  virtual const std::string& token() const = 0;  // 32 lower-case hex characters
  // "http://127.0.0.1:<port>/?token=<token>"
  virtual std::string start_url() const = 0;

 protected:
  using App::App;
};

// Binds 127.0.0.1 at once (so port() is known); serves once run() starts.
Result<std::unique_ptr<LoopbackApp>> make_loopback_app(ShellConfig config,
                                                       LoopbackOptions options = {});

}  // namespace shell
