#include "shell/app.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

#include "brimcast/api/bounded_json.h"
#include "core/log.h"
#include "shell/folders.h"
#include "shell/process.h"
#include "shell/signal_stack.h"
#include "shell/staged_package.h"

namespace shell {

// One thread that sleeps until the earliest deadline and then posts that task to
// the main thread. Stopping it drops what is still pending.
class App::DelayedPosts {
 public:
  explicit DelayedPosts(std::function<void(std::function<void()>)> post)
      : post_(std::move(post)), thread_([this] {
          (void)use_alternate_signal_stack();
          loop();
        }) {}
  ~DelayedPosts() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void add(std::chrono::milliseconds delay, std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
    }
    cv_.notify_all();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = pending_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      std::function<void()> fn = std::move(first->second);
      pending_.erase(first);
      lock.unlock();
      post_(std::move(fn));
      lock.lock();
    }
  }

  std::function<void(std::function<void()>)> post_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending_;
  std::thread thread_;  // last: starts once the rest is ready
};

std::string setup_failure_text(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

std::string command_not_found_text(const std::string& cmd) {
  return "Command " + cmd + " not found";
}

std::string invalid_args_text(std::string_view cmd, std::string_view key, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(cmd).append("`: ").append(detail);
  return text;
}

App::App(ShellConfig config) : config_(std::move(config)) {
  if (auto exe = current_executable_path()) {
    executable_ = *exe;
  }
  install_path_ = config_.install_path.empty() ? executable_ : config_.install_path;
}

App::~App() {
  stop_delayed_posts();
  if (single_instance_) {
    single_instance_->stop_listening();
  }
}

void App::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
}

void App::set_window_event_handler(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
}

void App::register_plugin_command(const std::string& name, CommandHandler handler) {
  plugin_commands_[name] = std::move(handler);
}

Status App::keep_instance_lock() {
  return single_instance_ ? single_instance_->keep_lock_at_path() : Status::ok();
}

void App::use_single_instance(std::unique_ptr<SingleInstance> guard,
                              SingleInstance::ActivationCallback on_activation) {
  single_instance_ = std::move(guard);
  on_activation_ = std::move(on_activation);
}

void App::on_loop_end(std::function<void()> hook) {
  loop_end_hooks_.push_back(std::move(hook));
}

void App::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(delayed_mutex_);
  if (!delayed_) {
    delayed_ = std::make_unique<DelayedPosts>(
        [this](std::function<void()> task) { post_to_main(std::move(task)); });
  }
  delayed_->add(delay, std::move(fn));
}

void App::stop_delayed_posts() {
  std::unique_ptr<DelayedPosts> delayed;
  {
    std::lock_guard lock(delayed_mutex_);
    delayed.swap(delayed_);
  }
  delayed.reset();  // joins the timer thread outside the lock
}

void App::request_restart() {
  restart_ = true;
  wake_for_restart();
}

bool App::restart_requested() const {
  return restart_.load();
}

bool App::activate_from_second_launch(std::vector<std::string> args, std::string cwd) {
  if (!on_activation_) {
    return false;
  }
  on_activation_(std::move(args), std::move(cwd));
  return true;
}

void App::show_start_failure(const std::string&) {}

RunOutcome App::run(const SetupHook& setup) {
  if (single_instance_ && single_instance_->role() == SingleInstance::Role::Primary) {
    // Only the instance that holds the lock may tidy up after updates: the
    // previous program of one that went well, the staged file of one that was
    // killed. A second launch never gets here, so it cannot take them from an
    // update under way in the running instance.
    if (!install_path_.empty()) {
      remove_update_leftovers(install_path_);
    }
    auto callback = on_activation_;
    Status listening = single_instance_->start_listening(
        [this](std::function<void()> fn) { post_to_main(std::move(fn)); },
        [callback](std::vector<std::string> args, std::string cwd) {
          if (callback) {
            callback(std::move(args), std::move(cwd));
          }
        });
    if (!listening) {
      detail::log().warn("single instance: not listening for second launches: {}",
                         listening.message());
    }
  }
  RunOutcome outcome;
  Status loop = run_loop(setup);
  // Timers still pending belong to the loop that just ended.
  stop_delayed_posts();
  if (!loop) {
    outcome.setup_error = loop.message();
    outcome.exit_code = 1;
    return outcome;
  }
  outcome.exit_code = exit_code();
  for (auto& hook : loop_end_hooks_) {
    if (hook)
      hook();
  }
  if (restart_requested()) {
    if (single_instance_) {
      single_instance_->stop_listening();
    }
    shutdown();
    Status relaunched = relaunch();
    if (!relaunched) {
      detail::log().error("restart failed: {}", relaunched.message());
      outcome.exit_code = 1;
    }
  }
  return outcome;
}

Status App::relaunch() {
  if (install_path_.empty()) {
    return Status::error("the path of the running executable is unknown");
  }
  std::vector<std::string> argv = config_.argv;
  if (argv.empty()) {
    argv.push_back(install_path_.string());
  }
  // The lock and socket descriptors are close-on-exec: the new image takes the
  // lock again as the primary instance.
  Status started = exec_program(install_path_, argv);
  // Still here: the program at the install path cannot be started. When an
  // update put it there, the program it replaced goes back and starts instead,
  // so the user keeps one that runs.
  struct stat kept {};
  if (::lstat(previous_program_path(install_path_).c_str(), &kept) != 0) {
    return started;
  }
  detail::log().error("restart failed: {}; going back to the previous program", started.message());
  if (Status back = restore_previous_program(install_path_); !back) {
    return Status::error(started.message() + "; " + back.message());
  }
  return exec_program(install_path_, argv);
}

Result<std::filesystem::path> App::app_data_dir() const {
  return shell::app_data_dir(config_.identifier);
}
Result<std::filesystem::path> App::app_config_dir() const {
  return shell::app_config_dir(config_.identifier);
}
Result<std::filesystem::path> App::download_dir() const {
  return shell::download_dir();
}

Autostart App::autostart() const {
  return Autostart(config_.identifier, config_.product_name, executable_);
}

EventResponse App::deliver_window_event(const WindowEvent& event) {
  if (!window_event_handler_) {
    return EventResponse::Default;
  }
  return window_event_handler_(event);
}

void App::dispatch(const Invocation& invocation, Reply reply) {
  // Off by default: what each page asks, in the order its window's bridge got it.
  detail::log().debug("command {} from window {}", invocation.cmd, invocation.label);
  if (invocation.cmd.rfind("plugin:", 0) == 0) {
    answer_plugin_command(invocation, reply);
    return;
  }
  if (!command_handler_ || !command_handler_(invocation, reply)) {
    reply.error(command_not_found_text(invocation.cmd));
  }
}

void App::answer_plugin_command(const Invocation& inv, const Reply& reply) {
  const auto& permitted = config_.permitted_commands;
  if (std::find(permitted.begin(), permitted.end(), inv.cmd) == permitted.end()) {
    reply.error(inv.cmd + " not allowed");
    return;
  }
  // No plugin command takes an argument that deep: one nested too deep to read is
  // refused by name before any plugin sees the arguments.
  for (const auto& [key, value] : inv.args.items()) {
    if (value.is_discarded()) {
      reply.error(invalid_args_text(inv.cmd, key, api::json::nested_too_deep_text()));
      return;
    }
  }
  if (auto it = plugin_commands_.find(inv.cmd); it != plugin_commands_.end() && it->second) {
    if (!it->second(inv, reply)) {
      reply.error(inv.cmd + " is not available");
    }
    return;
  }
  const std::string& cmd = inv.cmd;
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    auto it = inv.args.find(key);
    if (it == inv.args.end() || !it->is_string()) {
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  if (cmd == "plugin:app|version") {
    reply.ok(config_.version);
  } else if (cmd == "plugin:app|name") {
    reply.ok(config_.product_name);
  } else if (cmd == "plugin:app|identifier") {
    reply.ok(config_.identifier);
  } else if (cmd == "plugin:event|listen") {
    // Pages receive events through their own transport; the subscription
    // lives in the page. Answer an id so callers that expect one get it.
    reply.ok(next_listen_id_++);
  } else if (cmd == "plugin:event|unlisten") {
    reply.ok(nullptr);
  } else if (cmd == "plugin:event|emit" || cmd == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event) {
      reply.error(invalid_args_text(cmd, "event", "expected a string"));
      return;
    }
    nlohmann::ordered_json payload = inv.args.value("payload", nlohmann::json());
    Status sent;
    if (cmd == "plugin:event|emit") {
      sent = emit(*event, payload);
    } else {
      std::optional<std::string> target = text_arg("target");
      if (!target) {
        auto t = inv.args.find("target");
        if (t != inv.args.end() && t->is_object() && t->contains("label") &&
            (*t)["label"].is_string()) {
          target = (*t)["label"].get<std::string>();
        }
      }
      if (!target) {
        reply.error(invalid_args_text(cmd, "target", "expected a window label"));
        return;
      }
      sent = emit_to(*target, *event, payload);
    }
    sent ? reply.ok(nullptr) : reply.error(sent.message());
  } else if (cmd == "plugin:window|start_dragging") {
    Status s = start_dragging(inv.label);
    s ? reply.ok(nullptr) : reply.error(s.message());
  } else if (cmd == "plugin:process|restart") {
    reply.ok(nullptr);
    request_restart();
  } else if (cmd == "plugin:autostart|enable" || cmd == "plugin:autostart|disable") {
    Autostart entry = autostart();
    Status s = cmd == "plugin:autostart|enable" ? entry.enable() : entry.disable();
    s ? reply.ok(nullptr) : reply.error(s.message());
  } else if (cmd == "plugin:autostart|is_enabled") {
    auto enabled = autostart().is_enabled();
    enabled ? reply.ok(*enabled) : reply.error(enabled.error());
  } else {
    reply.error(cmd + " is not available");
  }
}

}  // namespace shell
