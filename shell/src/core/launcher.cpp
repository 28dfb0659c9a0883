#include "shell/launcher.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "core/log.h"
#include "shell/signal_stack.h"

extern char** environ;

namespace shell {

namespace fs = std::filesystem;

namespace {

// Starts the child; on success `pid` names it and the outcome says started.
ProgramOutcome start_child(const std::vector<std::string>& argv, pid_t& pid) {
  ProgramOutcome outcome;
  if (argv.empty() || argv[0].empty()) {
    outcome.start_error = "no program given";
    return outcome;
  }
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The program gets no terminal input of ours.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    outcome.start_error = std::strerror(rc);
    return outcome;
  }
  outcome.started = true;
  return outcome;
}

// Waits for a started child; -1 when killed by a signal or not waitable.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramOutcome run_program(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  ProgramOutcome outcome = start_child(argv, pid);
  if (outcome.started) {
    outcome.exit_status = wait_child(pid);
  }
  return outcome;
}

ProgramOutcome start_program(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  ProgramOutcome outcome = start_child(argv, pid);
  if (!outcome.started) {
    return outcome;
  }
  try {
    std::thread([pid] {
      (void)use_alternate_signal_stack();
      wait_child(pid);
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper thread the child stays a zombie until we exit; it has
    // started all the same.
  }
  return outcome;
}

namespace {

// Runs `work` on a detached thread and hands its outcome to `done`; a thread that
// cannot be started is reported to `done` as a start failure.
void run_detached(std::function<ProgramOutcome()> work, ProgramDone done) {
  try {
    std::thread([work = std::move(work), done]() mutable {
      (void)use_alternate_signal_stack();
      ProgramOutcome outcome = work();
      if (done) {
        done(outcome);
      }
    }).detach();
  } catch (const std::system_error& e) {
    if (done) {
      ProgramOutcome failed;
      failed.start_error = e.what();
      done(failed);
    }
  }
}

}  // namespace

void spawn_program(std::vector<std::string> argv, ProgramDone done) {
  run_detached(
      [argv = std::move(argv)] {
        ProgramOutcome outcome = run_program(argv);
        if (!outcome.succeeded()) {
          detail::log().warn("{} {}", argv.empty() ? std::string("program") : argv[0],
                             outcome.started
                                 ? "failed with status " + std::to_string(outcome.exit_status)
                                 : "could not start: " + outcome.start_error);
        }
        return outcome;
      },
      std::move(done));
}

void open_url(const std::string& url, ProgramDone done) {
  spawn_program({"xdg-open", url}, std::move(done));
}

namespace {

bool session_bus_available() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && addr[0] != '\0') {
    return true;
  }
  // Without an address GIO may try to autolaunch a bus; only use the
  // per-user bus socket when there is one.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && runtime[0] == '/' && fs::is_socket(fs::path(runtime) / "bus", ec);
}

// org.freedesktop.FileManager1.ShowItems([uri], ""): true when the file
// manager took the request.
bool show_items_over_dbus(const fs::path& file) {
  if (!session_bus_available()) {
    return false;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_free(uri);
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (result == nullptr) {
    detail::log().info("file manager over D-Bus unavailable: {}",
                       error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(result);
  return true;
}

}  // namespace

void reveal_file(const fs::path& file, ProgramDone done) {
  if (!file.is_absolute()) {
    if (done) {
      ProgramOutcome refused;
      refused.start_error = "path must be absolute";
      done(refused);
    }
    return;
  }
  run_detached(
      [file] {
        ProgramOutcome outcome;
        if (show_items_over_dbus(file)) {
          outcome.started = true;
          outcome.exit_status = 0;
        } else {
          // Open the folder that holds the file, never the file itself. The
          // path is absolute, so it cannot be read as an option.
          outcome = run_program({"xdg-open", file.parent_path().string()});
        }
        return outcome;
      },
      std::move(done));
}

}  // namespace shell
