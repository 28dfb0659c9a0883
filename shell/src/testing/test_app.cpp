#include "shell/testing/test_app.h"

#include <algorithm>
#include <utility>

namespace shell::testing {

class TestApp::TestWindow final : public Window {
 public:
  TestWindow(TestApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  Status show() override {
    return act(Op::Show, "show", [](WindowState& s) { s.visible = true; });
  }
  Status hide() override {
    return act(Op::Hide, "hide", [](WindowState& s) {
      s.visible = false;
      s.focused = false;
    });
  }
  Status set_focus() override {
    return act(Op::SetFocus, "focus", [](WindowState& s) { s.focused = true; });
  }
  Status set_position(int x, int y) override {
    return act(
        Op::SetPosition, "position " + label_ + " " + std::to_string(x) + "," + std::to_string(y),
        [x, y](WindowState& s) { s.position = std::make_pair(x, y); }, true);
  }
  Result<bool> is_visible() override {
    if (auto failure = app_.take_failure(Op::IsVisible, label_)) {
      return Error{*failure};
    }
    return read([](const WindowState& s) { return s.visible; });
  }
  Result<bool> pointer_inside() override {
    return read([](const WindowState& s) { return s.pointer_inside; });
  }
  Result<Size> inner_size() override {
    return read([](const WindowState& s) { return s.size.value_or(s.options.inner_size); });
  }
  Status close() override {
    Status s = act(Op::Close, "close", [](WindowState& st) {
      st.closed = true;
      st.visible = false;
      st.focused = false;
    });
    if (s) {
      std::lock_guard lock(app_.mutex_);
      app_.windows_.erase(label_);
    }
    return s;
  }

 private:
  template <typename F>
  Status act(Op op, const std::string& name, F change, bool full_name = false) {
    if (auto failure = app_.take_failure(op, label_)) {
      return Status::error(*failure);
    }
    {
      std::lock_guard lock(app_.mutex_);
      auto& state = app_.states_.at(label_);
      if (state.closed) {
        return Status::error("window " + label_ + " was closed");
      }
      change(state);
    }
    app_.record(full_name ? name : name + " " + label_);
    return Status::ok();
  }

  template <typename F>
  auto read(F value) -> Result<decltype(value(std::declval<const WindowState&>()))> {
    std::lock_guard lock(app_.mutex_);
    const auto& state = app_.states_.at(label_);
    if (state.closed) {
      return Error{"window " + label_ + " was closed"};
    }
    return value(state);
  }

  TestApp& app_;
  std::string label_;
};

class TestApp::TestTray final : public Tray {
 public:
  TestTray(TestApp& app, std::string id) : app_(app), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_tooltip(const std::string& text) override {
    if (auto failure = app_.take_failure(Op::SetTooltip, id_)) {
      return Status::error(*failure);
    }
    {
      std::lock_guard lock(app_.mutex_);
      app_.tray_states_.at(id_).tooltip = text;
    }
    app_.record("tooltip " + id_ + " " + text);
    return Status::ok();
  }
  Status set_icon(const std::optional<TrayIcon>& icon) override {
    if (auto failure = app_.take_failure(Op::SetIcon, id_)) {
      return Status::error(*failure);
    }
    {
      std::lock_guard lock(app_.mutex_);
      auto& state = app_.tray_states_.at(id_);
      state.icon = icon;
      ++state.icon_sets;
    }
    app_.record("icon " + id_);
    return Status::ok();
  }
  Status set_tooltip_enabled(bool enabled) override {
    std::lock_guard lock(app_.mutex_);
    app_.tray_states_.at(id_).tooltip_enabled = enabled;
    return Status::ok();
  }
  TrayDocking docking() const override {
    std::lock_guard lock(app_.mutex_);
    return app_.tray_states_.at(id_).docking;
  }
  std::optional<TrayGeometry> geometry() override {
    std::lock_guard lock(app_.mutex_);
    return app_.tray_states_.at(id_).geometry;
  }

 private:
  TestApp& app_;
  std::string id_;
};

TestApp::TestApp(ShellConfig config)
    : App(std::move(config)), main_thread_(std::this_thread::get_id()) {}

TestApp::~TestApp() {
  // Replies still queued answer "dropped" before the app goes away.
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
}

Result<std::shared_ptr<Window>> TestApp::create_window(const WindowOptions& options) {
  if (auto failure = take_failure(Op::CreateWindow, options.label)) {
    return Error{*failure};
  }
  std::shared_ptr<TestWindow> window;
  {
    std::lock_guard lock(mutex_);
    if (windows_.count(options.label) != 0) {
      return Error{"a window labelled " + options.label + " already exists"};
    }
    window = std::make_shared<TestWindow>(*this, options.label);
    windows_[options.label] = window;
    WindowState state;
    state.options = options;
    state.visible = options.visible;
    state.focused = options.visible && options.focused;
    states_[options.label] = state;
  }
  record("create " + options.label);
  return std::shared_ptr<Window>(window);
}

Result<std::shared_ptr<Tray>> TestApp::create_tray(TrayOptions options) {
  if (auto failure = take_failure(Op::CreateTray, options.id)) {
    return Error{*failure};
  }
  std::shared_ptr<TestTray> tray;
  std::string id = options.id;
  {
    std::lock_guard lock(mutex_);
    if (trays_.count(id) != 0) {
      return Error{"a tray icon with id " + id + " already exists"};
    }
    tray = std::make_shared<TestTray>(*this, id);
    trays_[id] = tray;
    TrayState state;
    state.tooltip = options.tooltip;
    state.icon = options.icon;
    if (auto docking = new_tray_docking_.find(id); docking != new_tray_docking_.end()) {
      state.docking = docking->second;
    }
    state.options = std::move(options);
    tray_states_[id] = std::move(state);
  }
  record("tray " + id);
  return std::shared_ptr<Tray>(tray);
}

std::shared_ptr<Tray> TestApp::tray_by_id(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

bool TestApp::send_tray_event(const std::string& id, const TrayEvent& event) {
  TrayEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = tray_states_.find(id);
    if (it == tray_states_.end()) {
      return false;
    }
    handler = it->second.options.on_event;
  }
  if (handler) {
    handler(event);
  }
  return true;
}

bool TestApp::send_tray_menu(const std::string& id, const std::string& item_id) {
  TrayMenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = tray_states_.find(id);
    if (it == tray_states_.end()) {
      return false;
    }
    handler = it->second.options.on_menu;
  }
  if (handler) {
    handler(item_id);
  }
  return true;
}

void TestApp::set_tray_docking(const std::string& id, TrayDocking docking) {
  TrayDockingHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = tray_states_.find(id);
    if (it == tray_states_.end()) {
      new_tray_docking_[id] = docking;
      return;
    }
    if (it->second.docking == docking) {
      return;
    }
    it->second.docking = docking;
    handler = it->second.options.on_docking;
  }
  if (handler) {
    handler(docking);
  }
}

bool TestApp::set_tray_geometry(const std::string& id, std::optional<TrayGeometry> geometry) {
  std::lock_guard lock(mutex_);
  auto it = tray_states_.find(id);
  if (it == tray_states_.end()) {
    return false;
  }
  it->second.geometry = std::move(geometry);
  return true;
}

bool TestApp::set_window_size(const std::string& label, Size size) {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) {
    return false;
  }
  it->second.size = size;
  return true;
}

std::optional<TrayState> TestApp::tray_state(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = tray_states_.find(id);
  if (it == tray_states_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::shared_ptr<Window> TestApp::get_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> TestApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) {
    labels.push_back(label);
  }
  return labels;
}

Status TestApp::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  if (auto failure = take_failure(Op::Emit, {})) {
    return Status::error(*failure);
  }
  std::lock_guard lock(mutex_);
  events_.push_back({std::nullopt, event, payload});
  return Status::ok();
}

Status TestApp::emit_to(const std::string& label, const std::string& event,
                        const nlohmann::ordered_json& payload) {
  if (auto failure = take_failure(Op::EmitTo, label)) {
    return Status::error(*failure);
  }
  std::lock_guard lock(mutex_);
  events_.push_back({label, event, payload});
  return Status::ok();
}

void TestApp::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(fn));
}

void TestApp::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  timers_.emplace(now_ + delay, std::move(fn));
}

void TestApp::advance_time(std::chrono::milliseconds step) {
  std::chrono::milliseconds target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + step;
  }
  run_pending();
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      auto first = timers_.begin();
      if (first == timers_.end() || first->first > target) {
        now_ = target;
        return;
      }
      now_ = first->first;
      fn = std::move(first->second);
      timers_.erase(first);
    }
    fn();
    run_pending();
  }
}

std::chrono::milliseconds TestApp::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

int TestApp::pending_timers() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(timers_.size());
}

bool TestApp::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

void TestApp::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_requests_.push_back(code);
}

void TestApp::fail(Op op, std::string error, std::string label, int times) {
  std::lock_guard lock(mutex_);
  failures_.push_back({op, std::move(label), std::move(error), times});
}

void TestApp::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::optional<std::string> TestApp::take_failure(Op op, const std::string& label) {
  std::lock_guard lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op || (!it->label.empty() && it->label != label)) {
      continue;
    }
    std::string error = it->error;
    if (it->times > 0 && --it->times == 0) {
      failures_.erase(it);
    }
    return error;
  }
  return std::nullopt;
}

void TestApp::record(std::string operation) {
  std::lock_guard lock(mutex_);
  operations_.push_back(std::move(operation));
}

ReplyValue TestApp::invoke(const std::string& cmd, nlohmann::json args, const std::string& label,
                           std::chrono::milliseconds timeout) {
  struct Slot {
    std::mutex m;
    std::optional<ReplyValue> value;
  };
  auto slot = std::make_shared<Slot>();
  {
    Reply reply([slot](ReplyValue v) {
      std::lock_guard lock(slot->m);
      slot->value = std::move(v);
    });
    if (args.is_null()) {
      args = nlohmann::json::object();
    }
    dispatch(Invocation{cmd, std::move(args), label}, reply);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      std::lock_guard lock(slot->m);
      if (slot->value) {
        return *slot->value;
      }
    }
    if (run_pending() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return ReplyValue{false, nullptr, "no reply within timeout"};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

bool TestApp::request_close(const std::string& label) {
  if (!get_window(label)) {
    return false;
  }
  record("close requested " + label);
  if (deliver_window_event({label, WindowEventKind::CloseRequested}) ==
      EventResponse::PreventDefault) {
    return true;
  }
  if (auto w = get_window(label)) {
    Status closed = w->close();
    (void)closed;
  }
  deliver_window_event({label, WindowEventKind::Destroyed});
  return false;
}

void TestApp::send_window_event(const std::string& label, WindowEventKind kind) {
  deliver_window_event({label, kind});
}

void TestApp::set_pointer_inside(const std::string& label, bool inside) {
  std::lock_guard lock(mutex_);
  states_.at(label).pointer_inside = inside;
}

int TestApp::run_pending() {
  int ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        return ran;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

bool TestApp::simulate_second_launch(std::vector<std::string> args, std::string cwd) {
  return activate_from_second_launch(std::move(args), std::move(cwd));
}

std::vector<EmittedEvent> TestApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void TestApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<std::string> TestApp::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::optional<WindowState> TestApp::window_state(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::vector<int> TestApp::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

int TestApp::restart_requests() const {
  std::lock_guard lock(mutex_);
  return restart_requests_;
}

int TestApp::start_dragging_requests(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = dragging_.find(label);
  return it == dragging_.end() ? 0 : it->second;
}

Status TestApp::run_loop(const SetupHook& setup) {
  ran_setup_ = true;
  if (setup) {
    Status s = setup(*this);
    if (!s) {
      return s;
    }
  }
  run_pending();
  return Status::ok();
}

int TestApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_requests_.empty() ? 0 : exit_requests_.back();
}

void TestApp::shutdown() {}

Status TestApp::start_dragging(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (windows_.count(label) == 0) {
    return Status::error("window " + label + " not found");
  }
  ++dragging_[label];
  return Status::ok();
}

void TestApp::wake_for_restart() {
  std::lock_guard lock(mutex_);
  ++restart_requests_;
}

Status TestApp::relaunch() {
  return Status::ok();
}

}  // namespace shell::testing
