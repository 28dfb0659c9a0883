#include "lib.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <spdlog/cfg/env.h>

#include "command_line.h"
#include "db/app_db.h"
#include "lifecycle/shutdown.h"
#include "lifecycle/termination_signals.h"
#include "shell/backends.h"
#include "shell/folders.h"
#include "shell/single_instance.h"

namespace brimcast {
namespace {

// Exit code of a process that ends on a fatal error, as a crash of the start-up would.
constexpr int kFatalExitCode = 101;

// Beside the store: one writer per store, whatever the runtime folder.
constexpr const char* kInstanceLockName = "brimcast.lock";

// A start that ends before any app is made, told as a failed setup is: the line
// on standard error and, on the desktop, the failure dialog.
int refuse_start(const shell::ShellConfig& context, Backend backend, const std::string& error) {
  const std::string text = shell::setup_failure_text(error);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (backend == Backend::kGtk || (backend == Backend::kAuto && shell::display_available())) {
    shell::show_start_failure_without_app(context, text);
  }
  return kFatalExitCode;
}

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

  // Another account's data folder, or one this user cannot write, is refused
  // before anything is made in it, the lock included.
  auto data_dir = shell::app_data_dir(context->identifier);
  if (data_dir) {
    for (auto refused :
         {db::refuse_foreign_store(*data_dir), db::refuse_unwritable_folder(*data_dir)}) {
      if (!refused) {
        return refuse_start(*context, options->backend, refused.error().to_string());
      }
    }
  }
  // Single instance first: a second launch hands its arguments to the running
  // instance and ends here, before any window system is touched.
  auto guard =
      data_dir ? shell::SingleInstance::acquire(context->identifier, *data_dir / kInstanceLockName,
                                                given, current_dir())
               : shell::Result<std::unique_ptr<shell::SingleInstance>>(
                     shell::Error{"single instance: no folder for the lock: " + data_dir.error()});
  if (!guard) {
    // No folder for the lock is a start-up that cannot go on, reported as any
    // failure of the setup hook is.
    std::fprintf(stderr, "%s\n", shell::setup_failure_text(guard.error()).c_str());
    std::fflush(stderr);
    return kFatalExitCode;
  }
  switch ((*guard)->role()) {
    case shell::SingleInstance::Role::Secondary:
      return 0;
    case shell::SingleInstance::Role::Unreachable:
      std::fprintf(stderr, "%s\n", (*guard)->refusal().c_str());
      return 1;
    case shell::SingleInstance::Role::Primary:
      break;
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
