#include "lib.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <spdlog/cfg/env.h>

#include "command_line.h"
#include "lifecycle/shutdown.h"
#include "lifecycle/termination_signals.h"
#include "shell/backends.h"
#include "shell/single_instance.h"

namespace brimcast {
namespace {

// Exit code of a process that ends on a fatal error, as a crash of the start-up would.
constexpr int kFatalExitCode = 101;

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

int run(int argc, char** argv) {
  // SPDLOG_LEVEL ("debug", or per logger: "shell=debug,capture=info") sets the
  // levels of the loggers made from here on; without it they log from info up.
  spdlog::cfg::load_env_levels();
  std::vector<std::string> args(argv, argv + argc);
  // The arguments after the program's name.
  const std::vector<std::string> given(args.begin() + (argc > 0), args.end());
  // --help and --version answer before anything else: no lock, no display, no
  // folders, and nothing handed to a running instance.
  if (auto answer = command_line::answer_without_starting(given)) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  auto options = parse_options(given);
  if (!options) {
    std::fprintf(stderr, "brimcast: %s\n", options.error().c_str());
    return 2;
  }

  auto context = build_context_on_large_stack(args);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kFatalExitCode;
  }

  // Single instance first: a second launch hands its arguments to the running
  // instance and ends here, before any window system is touched.
  auto guard = shell::SingleInstance::acquire(context->identifier, given, current_dir());
  if (!guard) {
    // No folder for the lock is a start-up that cannot go on, reported as any
    // failure of the setup hook is.
    std::fprintf(stderr, "%s\n", shell::setup_failure_text(guard.error()).c_str());
    std::fflush(stderr);
    return kFatalExitCode;
  }
  if ((*guard)->role() == shell::SingleInstance::Role::Secondary) {
    return 0;
  }

  Backend backend = options->backend;
  if (backend == Backend::kAuto) {
    backend = shell::display_available() ? Backend::kGtk : Backend::kLoopback;
  }
  std::unique_ptr<shell::App> app;
  if (backend == Backend::kGtk) {
    auto made = shell::make_gtk_app(std::move(*context));
    if (!made) {
      std::fprintf(stderr, "brimcast: running the application failed: %s\n", made.error().c_str());
      return kFatalExitCode;
    }
    app = std::move(*made);
  } else {
    auto made = shell::make_loopback_app(std::move(*context));
    if (!made) {
      std::fprintf(stderr, "brimcast: running the application failed: %s\n", made.error().c_str());
      return kFatalExitCode;
    }
    app = std::move(*made);
  }

  // Declared after the app so it stops (and its tasks end) before the app goes.
  Runtime runtime;
  // Logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl-C quit as the tray's Quit
  // does; the watch lives on through the shutdown, which a second signal hurries
  // and a third ends.
  lifecycle::TerminationSignals signals(*app);
  wire(*app, std::move(*guard),
       [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); });
  shell::App* a = app.get();
  app->on_loop_end([a, &runtime] { lifecycle::orderly_shutdown(*a, runtime); });

  const shell::RunOutcome outcome =
      app->run([&runtime](shell::App& a) { return setup(a, runtime); });
  if (outcome.setup_error) {
    // Steps that ran before the failure may have started capture and sync: they
    // stop before the failure is told, and never run on behind its dialog.
    lifecycle::orderly_shutdown(*app, runtime);
    std::fprintf(stderr, "%s\n", shell::setup_failure_text(*outcome.setup_error).c_str());
    std::fflush(stderr);
    app->show_start_failure(shell::setup_failure_text(*outcome.setup_error));
    return kFatalExitCode;
  }
  return outcome.exit_code;
}

}  // namespace brimcast
