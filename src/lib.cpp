#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include <asio/post.hpp>

#include "analytics/native_analytics.h"
#include "capture/app_capture.h"
#include "commands/dashboard/dashboard_state.h"
#include "commands/export/export.h"
#include "commands/lifecycle_settings.h"
#include "commands/table.h"
#include "config/app_config.h"
#include "config/app_config_values.h"
#include "config/installed_files.h"
#include "crash_seam.h"
#include "db/app_db.h"
#include "device/identity.h"
#include "lifecycle/main_window.h"
#include "lifecycle/payloads.h"
#include "repos/settings.h"
#include "shell/folders.h"
#include "shell/process.h"
#include "shell/updater.h"
#include "sync/worker.h"
#include "tray/tray_icon.h"
#include "util/log.h"

namespace brimcast {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Left in the data folder by a fatal signal; the next start reports it.
constexpr const char* kCrashMarkerName = "native-crash.marker";

spdlog::logger& log() {
  return util::logger("brimcast");
}

// Exit code of a process that ends on a fatal error, as a crash of the start-up would.
constexpr int kFatalExitCode = 101;

}  // namespace

util::Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  constexpr std::string_view kFlag = "--backend=";
  for (const auto& a : args) {
    if (a.rfind(kFlag, 0) != 0)
      continue;
    const std::string value = a.substr(kFlag.size());
    if (value == "gtk") {
      o.backend = Backend::kGtk;
    } else if (value == "loopback") {
      o.backend = Backend::kLoopback;
    } else {
      return util::unexpected("unknown back end \"" + value + "\" (use gtk or loopback)");
    }
  }
  return o;
}

shell::ShellConfig make_shell_config(std::vector<std::string> argv) {
  const auto& c = config::app_config();
  shell::ShellConfig s;
  s.product_name = c.product_name;
  s.version = c.version;
  s.identifier = c.identifier;
  s.csp = c.content_security_policy;
  s.assets = config::embedded_assets();
  s.permitted_commands = c.permitted_shell_commands;
  s.window_icons = config::window_icons();
  s.updater.endpoints = {c.updater.endpoint_template};
  s.updater.pubkey = c.updater.pubkey;
  s.updater.package_name = c.package_name;
  s.updater.install_mode = c.updater.windows_install_mode;
  s.argv = std::move(argv);
  if (auto executable = shell::current_executable_path()) {
    s.web_process_extensions = config::web_process_extensions(*executable);
    s.install_prefix = config::install_prefix(*executable);
  }
  return s;
}

util::Result<shell::ShellConfig, std::string> build_context_on_large_stack(
    std::vector<std::string> argv) {
  struct Job {
    std::vector<std::string> argv;
    std::optional<shell::ShellConfig> out;
    bool panicked = false;
  } job{std::move(argv), std::nullopt, false};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->out = make_shell_config(std::move(j->argv));
        } catch (...) {
          j->panicked = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return util::unexpected(std::string("unable to create thread with 8MiB stack: ") +
                            std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (job.panicked || !job.out) {
    std::fprintf(stderr, "creation of the generated context panicked\n");
    std::fflush(stderr);
    std::_Exit(kFatalExitCode);
  }
  return std::move(*job.out);
}

shell::EventResponse handle_window_event(shell::App& app, const shell::WindowEvent& event) {
  // Ctrl+Q in any window is the tray menu's "Quit Brimcast", so the keyboard reaches
  // it from the window a second launch brings up.
  if (event.kind == shell::WindowEventKind::QuitRequested) {
    log().info("quit asked in window {}", event.label);
    tray::handle_tray_menu(app, std::string(tray::kMenuQuit));
    return shell::EventResponse::Default;
  }
  if (event.kind != shell::WindowEventKind::CloseRequested) {
    return shell::EventResponse::Default;
  }
  // The popover is never destroyed either (a destroyed one would leave it pinned):
  // a close request (Alt+F4, a close button of the window manager's) closes it.
  if (event.label == tray::kPopoverLabel) {
    tray::dismiss_tray_popover(app);
    return shell::EventResponse::PreventDefault;
  }
  if (event.label != lifecycle::kMainWindowLabel) {
    return shell::EventResponse::Default;
  }
  std::string failure;
  if (auto window = app.get_window(event.label)) {
    if (auto s = window->hide(); !s)
      failure = s.message();
  } else {
    failure = "main window not found";
  }
  if (failure.empty()) {
    if (auto s = app.emit(std::string(lifecycle::kMainWindowHiddenEvent), nullptr); !s) {
      failure = s.message();
    }
  }
  if (!failure.empty())
    log().warn("failed to hide main window: {}", failure);
  // With no icon to bring it back the main window is the app: closing it quits,
  // with the same orderly shutdown as the tray menu's "Quit Brimcast".
  if (!tray::tray_icon_docked(app)) {
    log().info("main window closed while no tray icon is docked: quitting");
    app.request_exit(0);
  }
  return shell::EventResponse::PreventDefault;
}

void wire(shell::App& app, std::unique_ptr<shell::SingleInstance> guard,
          std::function<void(std::function<void()>)> spawn) {
  shell::App* a = &app;
  if (guard) {
    app.use_single_instance(std::move(guard), [a](std::vector<std::string> args, std::string cwd) {
      lifecycle::handle_single_instance_activation(*a, args, cwd);
    });
  }
  app.set_window_event_handler(
      [a](const shell::WindowEvent& event) { return handle_window_event(*a, event); });
  shell::install_updater_plugin(app);
  commands::install_dispatcher(app, std::move(spawn));
}

shell::Status setup(shell::App& app, Runtime& runtime) {
  auto data_dir = app.app_data_dir();
  if (!data_dir)
    return shell::Status::error(data_dir.error());

  // Modes that older builds left open to other users are narrowed before use.
  db::keep_store_private(*data_dir);
  auto opened = db::AppDb::open(*data_dir);
  if (!opened)
    return shell::Status::error(opened.error().to_string());
  std::shared_ptr<db::AppDb> db = std::move(*opened);
  app.manage<db::AppDb>(db);

  auto config_dir = app.app_config_dir();
  if (!config_dir)
    return shell::Status::error(config_dir.error());
  device::keep_identity_private(*config_dir);
  auto device_id = device::load_or_create_device_id(*config_dir);
  if (!device_id)
    return shell::Status::error(device_id.error().to_string());
  log().info("device_id: {}", *device_id);

  auto analytics_setting = repos::settings::get_setting(*db, "analytics_enabled");
  if (!analytics_setting)
    return shell::Status::error(analytics_setting.error().to_string());
  analytics::InitOptions analytics_options;
  analytics_options.ingest_origin = config::app_config().analytics_ingest_origin;
  analytics_options.built_in_key = BRIMCAST_CFG_POSTHOG_PROJECT_KEY;
  analytics_options.crash_marker = *data_dir / kCrashMarkerName;
  auto analytics = analytics::NativeAnalyticsState::initialize(
      *device_id, analytics::enabled_from_setting(*analytics_setting), analytics_options);
  if (!analytics)
    return shell::Status::error(analytics.error());
  app.manage<analytics::NativeAnalyticsState>(*analytics);

  if (auto installed = commands::dashboard::ensure_installed_at_utc(*db); !installed) {
    return shell::Status::error(installed.error());
  }

  // Commands that block (the export) run on the runtime's pool. The runtime lives
  // until the event loop has ended, after the last command, so the state borrows it.
  (void)app.manage<asio::thread_pool>(
      std::shared_ptr<asio::thread_pool>(std::shared_ptr<void>(), &runtime.blocking()));

  // A killed export leaves its hidden work folder (as large as the store) in
  // Downloads; this is the primary instance, so it clears such leftovers now
  // rather than at the next export. A second launch never gets here.
  if (auto downloads = shell::download_dir()) {
    asio::post(runtime.blocking(),
               [dir = *downloads] { commands::exports::sweep_abandoned_exports(dir); });
  }

  // Managed, so the cloud commands reach it and an orderly shutdown can stop it.
  app.manage<sync::worker::Worker>(sync::worker::spawn(db, *device_id));

  // The handle becomes managed state inside; the copy returned here is not needed.
  capture::spawn(app, runtime.tasks(), runtime.blocking(), db, *device_id);

  if (auto s = commands::lifecycle_settings::sync_launch_on_login_at_start(app, *db); !s)
    return shell::Status::error(s.error());

  if (auto s = lifecycle::setup_main_window(app, *db); !s)
    return shell::Status::error(s.error());

  if (auto s = tray::setup_tray(app, db); !s)
    return shell::Status::error(s.error());
  arm_stack_overflow_seam(app, runtime);
  return shell::Status::ok();
}

}  // namespace brimcast
