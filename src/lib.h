// Start-up and wiring of the application: builds the context (the built-in
// configuration and the embedded UI) on a thread with an 8 MiB stack, takes the
// single-instance lock, makes the shell (gtk when a display is available, else
// loopback; --backend=gtk|loopback forces one), installs the window-event handler
// and the command dispatcher, and runs the setup hook and the event loop.
//
// run() is called once, from main(); everything else here runs on the main thread
// as the shell calls it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/single_instance.h"
#include "util/result.h"

namespace brimcast {

enum class Backend { kAuto, kGtk, kLoopback };

struct Options {
  Backend backend = Backend::kAuto;
};

// Reads --backend=gtk|loopback; other arguments are left alone (a second launch
// hands them to the running instance).
util::Result<Options, std::string> parse_options(const std::vector<std::string>& args);

// The shell's part of the built-in configuration, with the embedded UI.
shell::ShellConfig make_shell_config(std::vector<std::string> argv);

// Runs `build` on a thread with an 8 MiB stack and waits for it. Fails with
// "unable to create thread with 8MiB stack: {error}" when the thread cannot start.
util::Result<shell::ShellConfig, std::string> build_context_on_large_stack(
    std::vector<std::string> argv);

// The window-event handler: a close request of "main" hides it and tells all
// windows "app://main-window-hidden"; one of "tray-popover" closes the popover
// (the window is kept); everything else keeps the default.
shell::EventResponse handle_window_event(shell::App& app, const shell::WindowEvent& event);

// Installs, in this order, the single-instance hand-over (when a guard is given),
// the window-event handler, the updater's commands and the command dispatcher (`spawn` runs the
// asynchronous commands off the main thread).
void wire(shell::App& app, std::unique_ptr<shell::SingleInstance> guard,
          std::function<void(std::function<void()>)> spawn);

// The setup hook, in this order: open the store (managed as shared state), load or
// create the device identity, install native analytics, record the install time,
// start the sync worker, start capture on the runtime, bring the login item in line,
// create the main window and the tray icon. The first failure ends start-up; what
// earlier steps wrote stays.
shell::Status setup(shell::App& app, Runtime& runtime);

// The whole process: returns its exit code.
int run(int argc, char** argv);

}  // namespace brimcast
