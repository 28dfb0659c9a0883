// App: the one interface the application uses to reach the desktop shell —
// windows by label, events to all windows or one, managed state by type, the
// command handler, main-thread posting, exit and restart, the app folders and
// the shell's plugins. Three back ends implement it: gtk (the desktop),
// loopback (the same UI and bridge over 127.0.0.1) and a test double.
//
// Threading: run() is called once, on the thread that becomes the main
// thread; the setup hook, the window-event handler and the command handler run
// there. post_to_main, post_to_main_after, emit, emit_to, request_exit, request_restart, manage
// and state are safe from any thread. Window methods: see window.h. Install
// the handlers before run().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/autostart.h"
#include "shell/command.h"
#include "shell/config.h"
#include "shell/result.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace shell {

class App;

// Runs once on the main thread when the event loop is ready, before any
// window exists. An error ends run() without entering the loop.
using SetupHook = std::function<Status(App&)>;

struct RunOutcome {
  int exit_code = 0;
  // Set when the setup hook failed: its error text. The loop never ran.
  std::optional<std::string> setup_error;
};

// "Failed to setup app: error encountered during setup hook: <text>"
std::string setup_failure_text(const std::string& error);

class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const ShellConfig& config() const { return config_; }

  // --- windows -----------------------------------------------------------
  // Fails when a window with the label exists ("a window labelled <label>
  // already exists") or the window system refuses.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  // Null when there is no such window.
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // --- tray icon ----------------------------------------------------------
  // Fails when an icon with the id exists ("a tray icon with id <id> already
  // exists"). Without a tray host the icon is not docked and the app runs
  // without one.
  virtual Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) = 0;
  // Null when there is no such icon.
  virtual std::shared_ptr<Tray> tray_by_id(const std::string& id) = 0;

  // --- events ------------------------------------------------------------
  // Fire and forget: delivered to the pages in the order sent; a page that is
  // not listening (or still loading) misses it. The payload keeps its key
  // order (a plain nlohmann::json converts implicitly).
  virtual Status emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  virtual Status emit_to(const std::string& label, const std::string& event,
                         const nlohmann::ordered_json& payload) = 0;

  // --- handlers (install before run) ------------------------------------
  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);
  // Adds a shell command such as "plugin:updater|check". It is answered only
  // when the name is also in config().permitted_commands.
  void register_plugin_command(const std::string& name, CommandHandler handler);
  // Hands over the single-instance guard of the primary instance: the shell
  // listens for second launches while the loop runs and calls `on_activation`
  // on the main thread with their arguments and working directory.
  void use_single_instance(std::unique_ptr<SingleInstance> guard,
                           SingleInstance::ActivationCallback on_activation);
  // Keeps the guard's lock at its path (SingleInstance::keep_lock_at_path); nothing
  // without a guard. Any thread while the loop runs, one caller at a time.
  Status keep_instance_lock();

  // --- main thread -------------------------------------------------------
  // Queues fn to run on the main thread (always later, never inside the
  // call). Tasks posted before run() wait for the loop.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Queues fn to run on the main thread once `delay` has passed. Timers still
  // pending when the loop ends are dropped: they never run, and quitting never
  // waits for them.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn);
  virtual bool is_main_thread() const = 0;
  // Ends the loop; run() returns the code. The last request wins.
  virtual void request_exit(int code) = 0;
  // Orderly shutdown, then the process image is replaced by a fresh start of
  // the install path with the same arguments (the path resolved at start, so
  // an update installed over it is what starts). When that program cannot be
  // started and an update kept the one it replaced, that one goes back to the
  // install path and starts instead.
  void request_restart();
  // Runs once the event loop has ended (exit or restart), in the order added,
  // on the main thread and before the back end shuts down: background work
  // stops here, so nothing is still running when the process image is
  // replaced. Add before run().
  void on_loop_end(std::function<void()> hook);
  // The executable updates replace and a restart starts.
  const std::filesystem::path& install_path() const { return install_path_; }

  // Runs the setup hook, then the event loop until an exit request. The primary
  // instance (a single-instance guard that holds the lock) first removes what
  // updates left beside the install path.
  RunOutcome run(const SetupHook& setup);

  // Shows the failure that ends a start-up (the setup hook's, as
  // setup_failure_text words it) to a user who would not see standard error, and
  // returns once it was dismissed: a dialog titled with the product's name on the
  // desktop (gtk); nothing on the other back ends. Main thread, after run().
  virtual void show_start_failure(const std::string& text);

  // --- managed state: one instance per type ------------------------------
  // False (and nothing changes) when a T is already managed.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // Null when no T is managed.
  template <typename T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(it->second);
  }

  // --- folders (environment read at every call; not created) -------------
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_config_dir() const;
  Result<std::filesystem::path> download_dir() const;

  // --- plugins -----------------------------------------------------------
  // The launch-at-login entry for this executable, without extra arguments.
  Autostart autostart() const;

 protected:
  explicit App(ShellConfig config);

  // Back-end hooks.
  virtual Status run_loop(const SetupHook& setup) = 0;  // error = setup failed
  virtual int exit_code() const = 0;
  // Orderly teardown before a restart: windows and servers go away.
  virtual void shutdown() = 0;
  virtual Status start_dragging(const std::string& label) = 0;

  // Routes one invocation, on the main thread: "plugin:" commands to the
  // shell's own table (refused unless permitted), everything else to the
  // command handler ("Command <cmd> not found" when it declines).
  void dispatch(const Invocation& invocation, Reply reply);
  // Hands a window event to the handler; Default when there is none.
  EventResponse deliver_window_event(const WindowEvent& event);
  bool restart_requested() const;
  // Runs the single-instance callback (main thread). False when none is set.
  bool activate_from_second_launch(std::vector<std::string> args, std::string cwd);
  // Wakes the loop so it ends for a restart.
  virtual void wake_for_restart() = 0;
  // Replaces the process with a fresh start (exec); returns only on failure.
  // The test double records the request instead.
  virtual Status relaunch();
  // Drops the pending timers of the default post_to_main_after and joins its
  // thread. A back end that uses them calls this first in its destructor, while
  // post_to_main still works.
  void stop_delayed_posts();

 private:
  void answer_plugin_command(const Invocation& invocation, const Reply& reply);

  ShellConfig config_;
  std::filesystem::path executable_;    // resolved at construction
  std::filesystem::path install_path_;  // config's, else executable_
  std::vector<std::function<void()>> loop_end_hooks_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  std::map<std::string, CommandHandler> plugin_commands_;
  std::unique_ptr<SingleInstance> single_instance_;
  SingleInstance::ActivationCallback on_activation_;
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::atomic<bool> restart_{false};
  // The timer thread behind the default post_to_main_after; made on first use.
  class DelayedPosts;
  std::mutex delayed_mutex_;
  std::unique_ptr<DelayedPosts> delayed_;
  std::atomic<std::uint64_t> next_listen_id_{1};
};

}  // namespace shell
