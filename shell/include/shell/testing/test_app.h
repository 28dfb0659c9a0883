// TestApp: the shell's test double. Records windows, window operations,
// events and exit and restart requests, and answers as scripted, so start-up
// and commands can be tested without a display.
//
// Threading: the thread that constructs it is the main thread. Posted tasks
// run only inside run(), run_pending() and invoke(); emit and post_to_main may
// be called from any thread, the rest from the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace shell::testing {

// The payload is kept as a plain nlohmann::json so tests compare it without
// regard to key order.
struct EmittedEvent {
  std::optional<std::string> target;  // none: sent to all windows
  std::string name;
  nlohmann::json payload;
  bool operator==(const EmittedEvent&) const = default;
};

// Operations a test can make fail.
enum class Op {
  CreateWindow,
  Show,
  Hide,
  SetFocus,
  SetPosition,
  IsVisible,
  Close,
  Emit,
  EmitTo,
  CreateTray,
  SetTooltip,
  SetIcon,
};

struct WindowState {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  bool closed = false;
  bool pointer_inside = false;  // set_pointer_inside
  std::optional<std::pair<int, int>> position;
  // The size the window has on screen when it differs from its options' (as a
  // desktop's text scale or work area makes it); set by the test.
  std::optional<Size> size;
};

struct TrayState {
  TrayOptions options;  // the handlers included
  std::string tooltip;
  bool tooltip_enabled = true;  // set_tooltip_enabled
  std::optional<TrayIcon> icon;
  int icon_sets = 0;  // set_icon calls after creation
  TrayDocking docking = TrayDocking::Docked;
  // What geometry() answers: where the desktop has the icon now; set by the test.
  std::optional<TrayGeometry> geometry;
};

class TestApp final : public App {
 public:
  explicit TestApp(ShellConfig config = {});
  ~TestApp() override;

  // App
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::shared_ptr<Window> get_window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) override;
  std::shared_ptr<Tray> tray_by_id(const std::string& id) override;
  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  Status emit_to(const std::string& label, const std::string& event,
                 const nlohmann::ordered_json& payload) override;
  void post_to_main(std::function<void()> fn) override;
  // Timers follow the test's own clock: they run only when advance_time()
  // reaches their deadline.
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  bool is_main_thread() const override;
  void request_exit(int code) override;

  // --- scripting -----------------------------------------------------------
  // The next `times` calls of `op` (on the window `label`, or any window when
  // empty; Emit/EmitTo ignore the label except EmitTo's target) fail with
  // `error`. times < 0: fail until cleared.
  void fail(Op op, std::string error, std::string label = {}, int times = 1);
  void clear_failures();

  // --- driving -------------------------------------------------------------
  // Invokes a command as a page of `label` would, runs posted tasks until it
  // is answered (or `timeout` passes: error "no reply within timeout"), and
  // returns the answer.
  ReplyValue invoke(const std::string& cmd, nlohmann::json args = nlohmann::json::object(),
                    const std::string& label = "main",
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The user asks to close the window: the window-event handler decides;
  // unless it prevents it the window is closed. Returns whether it was prevented.
  bool request_close(const std::string& label);
  void send_window_event(const std::string& label, WindowEventKind kind);
  // Puts the pointer over the window `label` or takes it away, as the window
  // system would report it; its page is told nothing.
  void set_pointer_inside(const std::string& label, bool inside);
  // Pointer and menu events on a tray icon, delivered to its handlers as the
  // desktop would (on the calling thread, which should be the main thread).
  // False when there is no such icon.
  bool send_tray_event(const std::string& id, const TrayEvent& event);
  bool send_tray_menu(const std::string& id, const std::string& item_id);
  // The icon's docking, as a tray host would change it. An icon not made yet
  // starts with it (icons start docked otherwise); for one that exists a change
  // reaches its on_docking handler, on the calling thread.
  void set_tray_docking(const std::string& id, TrayDocking docking);
  // Where the desktop has the icon now, as its geometry() answers; false when
  // there is no such icon.
  bool set_tray_geometry(const std::string& id, std::optional<TrayGeometry> geometry);
  // The size a window has on screen, as its inner_size() answers; false when there
  // is no such window.
  bool set_window_size(const std::string& label, Size size);
  // Runs the tasks posted so far (and those they post). Returns how many ran.
  int run_pending();
  // Moves the test clock on by `step`: each timer whose deadline is reached runs
  // (in deadline order, on the calling thread), and so do the tasks it posts.
  void advance_time(std::chrono::milliseconds step);
  std::chrono::milliseconds now() const;
  // Timers not yet due.
  int pending_timers() const;
  // A second launch: the single-instance callback, as the listener would post it.
  bool simulate_second_launch(std::vector<std::string> args, std::string cwd);

  // --- records -------------------------------------------------------------
  std::vector<EmittedEvent> events() const;
  void clear_events();
  // Window and tray operations in order, e.g. "create main", "show main",
  // "hide tray-popover", "focus main", "position tray-popover 807,32",
  // "close main", "tray brimcast-tray", "tooltip brimcast-tray <text>",
  // "icon brimcast-tray".
  std::vector<std::string> operations() const;
  std::optional<WindowState> window_state(const std::string& label) const;
  std::optional<TrayState> tray_state(const std::string& id) const;
  std::vector<int> exit_requests() const;
  int restart_requests() const;
  int start_dragging_requests(const std::string& label) const;
  bool ran_setup() const { return ran_setup_; }

 protected:
  Status run_loop(const SetupHook& setup) override;
  int exit_code() const override;
  void shutdown() override;
  Status start_dragging(const std::string& label) override;
  void wake_for_restart() override;
  Status relaunch() override;

 private:
  class TestWindow;
  friend class TestWindow;
  class TestTray;
  friend class TestTray;
  std::optional<std::string> take_failure(Op op, const std::string& label);
  void record(std::string operation);

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
  std::map<std::string, std::shared_ptr<TestWindow>> windows_;
  std::map<std::string, WindowState> states_;
  std::map<std::string, std::shared_ptr<TestTray>> trays_;
  std::map<std::string, TrayState> tray_states_;
  std::map<std::string, TrayDocking> new_tray_docking_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> operations_;
  struct Failure {
    Op op;
    std::string label;
    std::string error;
    int times;
  };
  std::vector<Failure> failures_;
  std::vector<int> exit_requests_;
  int restart_requests_ = 0;
  std::map<std::string, int> dragging_;
  bool ran_setup_ = false;
};

}  // namespace shell::testing
