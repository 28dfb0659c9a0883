// The gtk back end: GTK 3 windows holding WebKitGTK views that show the
// embedded UI on brimcast://localhost/, with the bridge injected into every
// page of that origin.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "brimcast/api/bounded_json.h"
#include "core/log.h"
#include "core/stand_in_tray.h"
#include "gtk/app_dialogs.h"
#include "gtk/bridge_script.h"
#include "gtk/caret_blink.h"
#include "gtk/display_watch.h"
#include "gtk/drawing_settings.h"
#include "gtk/hidden_release.h"
#include "gtk/input_order.h"
#include "gtk/private_folders.h"
#include "gtk/window_icons.h"
#include "gtk/work_area.h"
#include "gtk/xembed_tray.h"
#include "shell/backends.h"
#include "shell/folders.h"
#include "shell/private_paths.h"
#include "shell/trusted_modules.h"

namespace shell {

namespace {

constexpr const char* kScheme = "brimcast";
constexpr const char* kOrigin = "brimcast://localhost";

bool on_app_origin(const char* uri) {
  if (uri == nullptr) {
    return false;
  }
  std::string_view u(uri);
  std::string_view origin(kOrigin);
  return u.substr(0, origin.size()) == origin &&
         (u.size() == origin.size() || u[origin.size()] == '/');
}

// Runs fn on the default main context, later, whatever thread posts it.
void post_idle(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// Shown and not minimised to the taskbar; a window just shown counts before the
// window manager maps it.
bool shown_and_not_minimised(GtkWidget* window) {
  if (gtk_widget_get_visible(window) == FALSE) {
    return false;
  }
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk == nullptr || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

class GtkApp;

class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(GtkApp& app, WindowOptions options) : app_(app), options_(std::move(options)) {}

  const std::string& label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status set_position(int x, int y) override;
  Result<bool> is_visible() override;
  Result<bool> pointer_inside() override;
  Result<Size> inner_size() override;
  Status close() override;

  // Main thread only.
  // `related`: a view of another window whose web process this one shares, or null.
  // Shown at once when `show` (a window made visible).
  Status build(WebKitWebContext* context, WebKitWebView* related, bool gpu, bool show);
  // Fits the window on screen to the work area after the screen changed.
  void refit();
  Status begin_move_drag();
  void deliver(const std::string& event, const std::string& script);
  void destroyed() {
    input_order_.reset();
    // The content manager may outlive the view: no more messages to us.
    if (content_ != nullptr) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
      content_ = nullptr;
    }
    window_ = nullptr;
    view_ = nullptr;
  }
  ~GtkWindowHandle() override {
    if (content_ != nullptr) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
    }
  }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  template <typename F>
  auto on_main(F f) -> decltype(f());
  // Main thread: the window, made again when another program destroyed it; the
  // error of a window we closed.
  Status ensure_window();
  Status closed() const { return Status::error("window " + options_.label + " was closed"); }
  // What a question about the window answers while it has none: one another
  // program destroyed is off screen, one we closed is an error.
  Result<bool> answer_without_window() const {
    if (destroyed_outside_) {
      return false;
    }
    return Error{closed().message()};
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_destroy_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_quit_keys(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);
  static void on_keys_handled(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  GtkApp& app_;
  WindowOptions options_;  // as asked, before fitting to the screen
  GtkWidget* window_ = nullptr;
  // Its X window was destroyed by another program: the handle stays, and the
  // window is made again the next time it is shown, moved or focused.
  bool destroyed_outside_ = false;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;   // one reference of ours
  std::unique_ptr<gtk::InputOrder> input_order_;  // while the view lives
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;
};

class GtkApp final : public App {
 public:
  GtkApp(ShellConfig config, WebKitWebContext* context)
      : App(std::move(config)),
        context_(context),
        gpu_(gtk::gpu_available()),
        main_thread_(std::this_thread::get_id()),
        hidden_release_(this->config().hidden_release_delay, [this] { release_hidden_pages(); }),
        caret_blink_(gtk_settings_get_default(), [this] { hold_carets_steady(); }) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkApp::on_scheme_request, this,
                                           nullptr);
    if (gtk::on_x11_display()) {
      // A lost display ends the loop with exit code 1: the orderly shutdown runs
      // after it as after any quit.
      display_watch_ = std::make_unique<gtk::DisplayWatch>(gdk_display_get_default(),
                                                           [this] { request_exit(1); });
    }
  }

  ~GtkApp() override {
    stop_delayed_posts();
    trays_.clear();
    destroy_windows();
    g_object_unref(context_);
  }

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    if (!is_main_thread()) {
      return run_on_main([&] { return create_window(options); });
    }
    if (windows_.count(options.label) != 0) {
      return Error{"a window labelled " + options.label + " already exists"};
    }
    auto window = std::make_shared<GtkWindowHandle>(*this, options);
    Status built = build_window(*window, options.visible);
    if (!built) {
      return Error{built.message()};
    }
    {
      std::lock_guard lock(windows_mutex_);
      windows_[options.label] = window;
    }
    windows_on_screen_changed();
    return std::shared_ptr<Window>(window);
  }

  std::shared_ptr<Window> get_window(const std::string& label) override {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  std::vector<std::string> window_labels() override {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, _] : windows_) {
      labels.push_back(label);
    }
    return labels;
  }

  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) override {
    if (!is_main_thread()) {
      return run_on_main([&] { return create_tray(std::move(options)); });
    }
    if (!gtk::on_x11_display()) {
      return trays_.create(std::move(options), TrayDocking::NoHost,
                           "the desktop offers no X11 system tray");
    }
    auto tray =
        std::make_shared<gtk::XEmbedTray>(std::move(options), [this](std::function<void()> f) {
          if (is_main_thread()) {
            f();
          } else {
            run_on_main([&f] { f(); });
          }
        });
    auto added = trays_.add(tray);
    if (added) {
      tray->start();
    }
    return added;
  }
  std::shared_ptr<Tray> tray_by_id(const std::string& id) override { return trays_.get(id); }

  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    return send(std::nullopt, event, payload);
  }
  Status emit_to(const std::string& label, const std::string& event,
                 const nlohmann::ordered_json& payload) override {
    return send(label, event, payload);
  }

  void post_to_main(std::function<void()> fn) override { post_idle(std::move(fn)); }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void show_start_failure(const std::string& text) override {
    gtk::show_failure_dialog(config().product_name, text);
  }

  void request_exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
    post_idle([] {
      if (gtk_main_level() > 0) {
        gtk_main_quit();
      }
    });
  }

  // Main thread: builds (or builds again) the window's widgets and page.
  Status build_window(GtkWindowHandle& window, bool show) {
    return window.build(context_, any_view(), gpu_, show);
  }

  // Main thread: the window was destroyed (closed by us or by GTK).
  void forget_window(const std::string& label) {
    {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(label);
    }
    windows_on_screen_changed();
  }
  // Main thread: a window was shown, hidden, minimised or restored.
  void windows_on_screen_changed() { hidden_release_.on_screen(any_window_on_screen()); }
  // A key or a button pressed in one of the pages: their carets blink again.
  void caret_input() { caret_blink_.input(); }
  EventResponse window_event(const WindowEvent& e) { return deliver_window_event(e); }
  void handle_invocation(const Invocation& inv, Reply reply) { dispatch(inv, std::move(reply)); }

  template <typename F>
  auto run_on_main(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto answer = task->get_future();
    post_idle([task] { (*task)(); });
    return answer.get();
  }

 protected:
  Status run_loop(const SetupHook& setup) override {
    main_thread_ = std::this_thread::get_id();
    std::optional<std::string> setup_error;
    post_idle([&] {
      if (setup) {
        Status s = setup(*this);
        if (!s) {
          setup_error = s.message();
          gtk_main_quit();
          return;
        }
      }
      if (exit_requested_) {
        gtk_main_quit();
      }
    });
    gtk_main();
    if (setup_error) {
      return Status::error(*setup_error);
    }
    return Status::ok();
  }

  int exit_code() const override { return exit_code_; }

  void shutdown() override {
    destroy_windows();
    // Let WebKit and GTK finish the teardown they queued.
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) {
      gtk_main_iteration_do(FALSE);
    }
  }

  Status start_dragging(const std::string& label) override {
    std::shared_ptr<GtkWindowHandle> w;
    {
      std::lock_guard lock(windows_mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) {
        return Status::error("window " + label + " not found");
      }
      w = it->second;
    }
    return w->begin_move_drag();
  }

  void wake_for_restart() override { request_exit(0); }

 private:
  // Main thread: whether a window of the app is on screen (shown and not minimised).
  bool any_window_on_screen() {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [_, w] : windows_) {
      GtkWidget* widget = w->widget();
      if (widget != nullptr && shown_and_not_minimised(widget)) {
        return true;
      }
    }
    return false;
  }

  // Main thread: the views of the windows open, with their labels.
  std::vector<std::pair<std::string, WebKitWebView*>> views() {
    std::vector<std::pair<std::string, WebKitWebView*>> found;
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, w] : windows_) {
      if (w->view() != nullptr) {
        found.emplace_back(label, w->view());
      }
    }
    return found;
  }

  // Main thread, once no window has been on screen for a while.
  void release_hidden_pages() {
    for (const auto& [label, view] : views()) {
      gtk::ask_page_to_release(view, label);
    }
    gtk::release_own_free_memory();
  }

  // Main thread, once the carets have stopped blinking.
  void hold_carets_steady() {
    for (const auto& [_, view] : views()) {
      gtk::hold_caret_steady(view);
    }
  }

  // Main thread: the view of a window still open, if any.
  WebKitWebView* any_view() {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [_, w] : windows_) {
      if (w->view() != nullptr) {
        return w->view();
      }
    }
    return nullptr;
  }

  void destroy_windows() {
    std::map<std::string, std::shared_ptr<GtkWindowHandle>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      windows = windows_;
    }
    for (auto& [_, w] : windows) {
      if (w->widget() != nullptr) {
        gtk_widget_destroy(w->widget());
      }
    }
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }

  Status send(const std::optional<std::string>& label, const std::string& event,
              const nlohmann::ordered_json& payload) {
    std::string script = gtk::dispatch_script(event, payload);
    auto deliver = [this, label, event, script] {
      std::vector<std::shared_ptr<GtkWindowHandle>> targets;
      {
        std::lock_guard lock(windows_mutex_);
        for (auto& [l, w] : windows_) {
          if (!label || l == *label) {
            targets.push_back(w);
          }
        }
      }
      for (auto& w : targets) {
        w->deliver(event, script);
      }
    };
    if (is_main_thread()) {
      deliver();
    } else {
      post_idle(deliver);
    }
    return Status::ok();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    if (on_app_origin(uri)) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      asset = load_asset(self->config().assets, path != nullptr ? path : "/");
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    std::string body;
    std::string mime;
    int status = 200;
    if (asset) {
      soup_message_headers_append(headers, "Content-Security-Policy", self->config().csp.c_str());
      body = std::move(asset->body);
      mime = asset->mime_type;
    } else {
      status = 404;
      body = "not found";
      mime = "text/plain; charset=utf-8";
    }
    // With HTTP headers set, WebKit takes the type from them alone.
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.substr(0, mime.find(';')).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Main thread: the screen changed; every window fits its new work area.
  void refit_windows() {
    std::vector<std::shared_ptr<GtkWindowHandle>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& [_, w] : windows_) {
        windows.push_back(w);
      }
    }
    for (const auto& w : windows) {
      w->refit();
    }
  }

  // Destroyed last: X errors of the teardown are still its own.
  std::unique_ptr<gtk::DisplayWatch> display_watch_;
  WebKitWebContext* context_;
  const bool gpu_;  // whether pages can be drawn on a GPU, decided once
  std::thread::id main_thread_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowHandle>> windows_;
  detail::TrayRegistry trays_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};
  gtk::HiddenRelease hidden_release_;  // main thread only
  gtk::CaretBlink caret_blink_;        // main thread only
  gtk::ScreenChanges screen_changes_{[this] { refit_windows(); }};
};

template <typename F>
auto GtkWindowHandle::on_main(F f) -> decltype(f()) {
  if (app_.is_main_thread()) {
    return f();
  }
  return app_.run_on_main(std::move(f));
}

Status GtkWindowHandle::build(WebKitWebContext* context, WebKitWebView* related, bool gpu,
                              bool show) {
  const WindowOptions fitted = gtk::fitted_to_work_area(options_);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, options_.title.c_str());
  gtk_window_set_default_size(win, fitted.inner_size.width, fitted.inner_size.height);
  gtk_window_set_resizable(win, options_.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(win, options_.decorated ? TRUE : FALSE);
  gtk_window_set_keep_above(win, options_.always_on_top ? TRUE : FALSE);
  gtk_window_set_focus_on_map(win, options_.focused ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(win, options_.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(win, options_.skip_taskbar ? TRUE : FALSE);
  gtk::apply_size_hints(win, fitted);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"brimcast://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      gtk::bridge_script(options_.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::brimcast",
                   G_CALLBACK(&GtkWindowHandle::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, gtk::kMessageHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-received::") + gtk::kKeysHandler).c_str(),
                   G_CALLBACK(&GtkWindowHandle::on_keys_handled), this);
  webkit_user_content_manager_register_script_message_handler(content, gtk::kKeysHandler);

  // The settings go in with the view, before its page exists.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk::apply_drawing_settings(settings, gpu);

  // All windows show pages of the one app origin, so they share one web process:
  // one engine, one script heap and one set of its timers for the whole app, which
  // is what a page costs while its window is hidden. The view keeps its own
  // content manager (and with it the bridge of its own label).
  view_ = WEBKIT_WEB_VIEW(
      related != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                         content, "settings", settings, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                         content, "settings", settings, nullptr));
  g_object_unref(settings);
  content_ = content;  // our reference; the view holds its own
  input_order_ = std::make_unique<gtk::InputOrder>(view_);
  gtk::answer_script_dialogs(view_, app_.config().product_name);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowHandle::on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkWindowHandle::on_button_press),
                   this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&GtkWindowHandle::on_key_press), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowHandle::on_delete), this);
  g_signal_connect(window_, "destroy-event", G_CALLBACK(&GtkWindowHandle::on_destroy_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowHandle::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowHandle::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowHandle::on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWindowHandle::on_window_state),
                   this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // The page is all the window holds: the keyboard focus is there from the start, so
  // a window shown or raised hands its keys to the page, and what a screen reader
  // hears first is named like the page, not an unnamed container.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  atk_object_set_name(
      gtk_widget_get_accessible(GTK_WIDGET(view_)),
      options_.title.empty() ? app_.config().product_name.c_str() : options_.title.c_str());
  // Ctrl+Q quits from every window, before the page sees the key.
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(
      keys, GDK_KEY_q, GDK_CONTROL_MASK, static_cast<GtkAccelFlags>(0),
      g_cclosure_new(G_CALLBACK(&GtkWindowHandle::on_quit_keys), this, nullptr));
  gtk_window_add_accel_group(win, keys);
  g_object_unref(keys);
  std::string page =
      options_.page.empty() || options_.page[0] != '/' ? "/" + options_.page : options_.page;
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + page).c_str());
  if (show) {
    gtk_widget_show(window_);
  }
  return Status::ok();
}

Status GtkWindowHandle::ensure_window() {
  if (window_ != nullptr) {
    return Status::ok();
  }
  if (!destroyed_outside_) {
    return closed();
  }
  // Its page starts afresh and asks for its state as at start-up.
  Status built = app_.build_window(*this, false);
  if (built) {
    destroyed_outside_ = false;
    detail::log().info("window {} made again", options_.label);
  }
  return built;
}

void GtkWindowHandle::refit() {
  if (window_ != nullptr) {
    gtk::refit_to_work_area(GTK_WINDOW(window_), options_);
  }
}

Status GtkWindowHandle::show() {
  return on_main([this] {
    if (Status made = ensure_window(); !made) {
      return made;
    }
    gtk_widget_show(window_);
    // A minimised window is not shown until the window manager restores it.
    gtk_window_deiconify(GTK_WINDOW(window_));
    app_.windows_on_screen_changed();
    return Status::ok();
  });
}

Status GtkWindowHandle::hide() {
  return on_main([this] {
    if (window_ == nullptr) {
      // One another program destroyed is off screen already.
      return destroyed_outside_ ? Status::ok() : closed();
    }
    if (gtk_widget_get_visible(window_) != FALSE) {
      // Off by default: when a shown window goes, in order with what its page asks.
      detail::log().debug("window {} hidden", options_.label);
    }
    gtk_widget_hide(window_);
    app_.windows_on_screen_changed();
    return Status::ok();
  });
}

Status GtkWindowHandle::set_focus() {
  return on_main([this] {
    if (Status made = ensure_window(); !made) {
      return made;
    }
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return Status::ok();
  });
}

Status GtkWindowHandle::set_position(int x, int y) {
  return on_main([this, x, y] {
    if (Status made = ensure_window(); !made) {
      return made;
    }
    // GTK places by the outer frame's top-left corner in screen coordinates.
    gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_NORTH_WEST);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    return Status::ok();
  });
}

Result<bool> GtkWindowHandle::is_visible() {
  return on_main([this]() -> Result<bool> {
    if (window_ == nullptr) {
      return answer_without_window();
    }
    // Shown and on screen: a window minimised to the taskbar is not visible.
    return gtk_widget_get_mapped(window_) != FALSE && gtk_widget_get_window(window_) != nullptr &&
           shown_and_not_minimised(window_);
  });
}

Result<bool> GtkWindowHandle::pointer_inside() {
  return on_main([this]() -> Result<bool> {
    if (window_ == nullptr) {
      return answer_without_window();
    }
    GdkWindow* window = gtk_widget_get_window(window_);
    if (window == nullptr || gtk_widget_get_mapped(window_) == FALSE) {
      return false;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
      return false;
    }
    // Asks the server, so the answer is where the pointer is now, not where the
    // last event that reached us left it.
    int x = -1;
    int y = -1;
    gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
    return x >= 0 && y >= 0 && x < gdk_window_get_width(window) &&
           y < gdk_window_get_height(window);
  });
}

Result<Size> GtkWindowHandle::inner_size() {
  return on_main([this]() -> Result<Size> {
    if (Status made = ensure_window(); !made) {
      return Error{made.message()};
    }
    Size size;
    gtk_window_get_size(GTK_WINDOW(window_), &size.width, &size.height);
    return size;
  });
}

Status GtkWindowHandle::close() {
  return on_main([this] {
    if (window_ == nullptr) {
      if (!destroyed_outside_) {
        return closed();
      }
      destroyed_outside_ = false;
      auto keep = app_.get_window(options_.label);
      app_.forget_window(options_.label);
      app_.window_event({options_.label, WindowEventKind::Destroyed});
      return Status::ok();
    }
    gtk_widget_destroy(window_);
    return Status::ok();
  });
}

Status GtkWindowHandle::begin_move_drag() {
  if (window_ == nullptr) {
    return closed();
  }
  if (!last_press_) {
    return Status::error("no mouse button press to drag the window with");
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button),
                             static_cast<gint>(last_press_->x_root),
                             static_cast<gint>(last_press_->y_root), last_press_->time);
  return Status::ok();
}

namespace {

// An event on its way into one window's page, while its debug line waits.
struct Delivery {
  std::string label;
  std::string event;
};

void log_delivery(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    detail::log().debug("event {} did not reach window {}: {}", delivery->event, delivery->label,
                        error != nullptr ? error->message : "no answer");
    g_clear_error(&error);
    return;
  }
  const int listeners = jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
  g_object_unref(value);
  detail::log().debug("event {} reached window {}: {} listener(s)", delivery->event,
                      delivery->label, listeners);
}

}  // namespace

void GtkWindowHandle::deliver(const std::string& event, const std::string& script) {
  if (view_ == nullptr || !on_app_origin(webkit_web_view_get_uri(view_))) {
    return;
  }
  // At debug level each delivery tells how many of the page's listeners heard it:
  // an event a page should hear and does not is silent otherwise.
  const bool traced = detail::log().should_log(spdlog::level::debug);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, traced ? log_delivery : nullptr,
                                      traced ? new Delivery{options_.label, event} : nullptr);
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  auto response = self->app_.window_event({self->options_.label, WindowEventKind::CloseRequested});
  return response == EventResponse::PreventDefault ? TRUE : FALSE;
}

gboolean GtkWindowHandle::on_destroy_event(GtkWidget*, GdkEvent*, gpointer data) {
  // GTK destroys the widgets next, as for a window closed.
  static_cast<GtkWindowHandle*>(data)->destroyed_outside_ = true;
  return FALSE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  // Keep the handle alive until this callback is done.
  auto keep = self->app_.get_window(self->options_.label);
  self->destroyed();
  if (self->destroyed_outside_) {
    // Not closed: the app still has the window, made again when it is next needed.
    detail::log().warn("window {} was destroyed by another program; it is made again when needed",
                       self->options_.label);
    self->app_.windows_on_screen_changed();
    return;
  }
  self->app_.forget_window(self->options_.label);
  self->app_.window_event({self->options_.label, WindowEventKind::Destroyed});
}

gboolean GtkWindowHandle::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  self->app_.window_event({self->options_.label, WindowEventKind::Focused});
  return FALSE;
}

gboolean GtkWindowHandle::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  self->app_.window_event({self->options_.label, WindowEventKind::Unfocused});
  return FALSE;
}

gboolean GtkWindowHandle::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    static_cast<GtkWindowHandle*>(data)->app_.windows_on_screen_changed();
  }
  return FALSE;
}

gboolean GtkWindowHandle::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  self->app_.caret_input();
  if (event->type == GDK_BUTTON_PRESS) {
    self->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;  // the page still gets the click
}

gboolean GtkWindowHandle::on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
  static_cast<GtkWindowHandle*>(data)->app_.caret_input();
  return FALSE;  // the page still gets the key
}

gboolean GtkWindowHandle::on_quit_keys(GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                       gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  self->app_.window_event({self->options_.label, WindowEventKind::QuitRequested});
  return TRUE;
}

gboolean GtkWindowHandle::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_app_origin(uri)) {
    return FALSE;
  }
  detail::log().warn("window {}: refused to open {}", self->options_.label,
                     uri != nullptr ? uri : "(no address)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWindowHandle::on_keys_handled(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (self->input_order_ != nullptr && on_app_origin(webkit_web_view_get_uri(self->view_)) &&
      jsc_value_is_number(value)) {
    const double count = jsc_value_to_double(value);
    if (count >= 0 && count < 9.0e15) {
      self->input_order_->keys_handled(static_cast<std::uint64_t>(count));
    }
  }
}

gboolean GtkWindowHandle::on_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWindowHandle*>(data);
  auto refuse = [reply, value](const std::string& text) {
    nlohmann::json answer{{"ok", false}, {"error", text}};
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), answer.dump().c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  };
  // Only pages of the app's own origin may invoke.
  if (self->view_ == nullptr || !on_app_origin(webkit_web_view_get_uri(self->view_))) {
    refuse("commands are only accepted from the app's own pages");
    return TRUE;
  }
  Invocation inv;
  inv.label = self->options_.label;
  bool valid = false;
  std::string why = "expected {cmd, args} with args an object";
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    try {
      // An argument nested too deep reaches the command as a left-out value, which
      // it refuses by name; too deep elsewhere, the message is refused here.
      auto read = api::json::read_bounded<nlohmann::json>(text, api::json::kInvocationBounds);
      if (!read && read.error().category == api::JsonError::Category::kTooDeep) {
        why = read.error().message;
      }
      auto message = read ? std::move(read).value() : nlohmann::json();
      if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
        inv.cmd = message["cmd"].get<std::string>();
        inv.args = message.value("args", nlohmann::json::object());
        if (inv.args.is_null()) {
          inv.args = nlohmann::json::object();
        }
        valid = inv.args.is_object();
      }
    } catch (const nlohmann::json::exception&) {
      valid = false;
    }
    g_free(text);
  }
  if (!valid) {
    refuse("invalid invocation: " + why);
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  GtkApp& app = self->app_;
  Reply answer([&app, reply, context](ReplyValue v) {
    nlohmann::ordered_json envelope =
        v.ok ? nlohmann::ordered_json{{"ok", true}, {"value", std::move(v.value)}}
             : nlohmann::ordered_json{{"ok", false}, {"error", std::move(v.error)}};
    std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto finish = [reply, context, text] {
      JSCValue* result = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (app.is_main_thread()) {
      finish();
    } else {
      post_idle(finish);
    }
  });
  app.handle_invocation(inv, answer);
  return TRUE;
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || x[0] == '\0') && (wl == nullptr || wl[0] == '\0')) {
    return false;
  }
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

namespace {

// What runs in the web process can invoke every command: a module that another
// account could have planted or swapped is not loaded, and the pages run without
// the extension, as when it is not installed.
void load_web_process_extensions(WebKitWebContext* context, const ShellConfig& config) {
  const Status trusted =
      check_trusted_modules(config.web_process_extensions, config.install_prefix);
  if (!trusted) {
    detail::log().warn("the web-process extension in {} is not loaded: {}",
                       config.web_process_extensions.string(), trusted.message());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, config.web_process_extensions.c_str());
}

}  // namespace

Result<std::unique_ptr<App>> make_gtk_app(ShellConfig config) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return Error{"could not open a display for the windows"};
  }
  // Taskbars match the windows to the launcher entry by this class, whatever the
  // executable's file is called (an update keeps the previous one beside it).
  if (!config.product_name.empty()) {
    gdk_set_program_class(config.product_name.c_str());
  }
  gtk::set_default_window_icons(config.window_icons);
  auto data = app_data_dir(config.identifier);
  if (!data) {
    return Error{data.error()};
  }
  const std::filesystem::path webview = *data / "webview";
  std::string base = webview.string();
  std::string cache = (webview / "cache").string();
  // The web view keeps the page's storage here: private to the user like the
  // store beside it, including what an older build left open.
  for (const auto& dir : {*data, webview, webview / "cache"}) {
    if (std::error_code ec = create_private_dir(dir)) {
      detail::log().warn("could not create {}: {}", dir.string(), ec.message());
    }
  }
  auto private_folders = gtk::PrivateFolders::watch(webview);
  // WebKit's system memory monitor wakes a thread of ours every few seconds, all day
  // long, to read the kernel's memory statistics (a good part of what the hidden
  // app cost). Without it WebKit leaves the web processes' own memory-pressure
  // handling off too, so memory-pressure settings of the context would do nothing:
  // hidden pages give memory back when the app asks (gtk/hidden_release.h). Set
  // before the context exists, which is when WebKit reads it; a value of the user's
  // stays.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  // The script engine's collector otherwise wakes a pool of marking threads, one
  // per core, at every collection; the pages' heaps are small, so one marker does
  // the same work with a few wake-ups a second fewer. The web processes inherit it.
  setenv("JSC_numberOfGCMarkers", "1", 0);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (context == nullptr) {
    return Error{"could not create the web context"};
  }
  // Read as the first web process starts: before any view exists.
  if (std::error_code ec; !config.web_process_extensions.empty() &&
                          std::filesystem::exists(config.web_process_extensions, ec)) {
    load_web_process_extensions(context, config);
  }
  // As long as the context that writes there.
  g_object_set_data_full(G_OBJECT(context), "brimcast-private-folders", private_folders.release(),
                         [](gpointer p) { delete static_cast<gtk::PrivateFolders*>(p); });
  return std::unique_ptr<App>(new GtkApp(std::move(config), context));
}

}  // namespace shell
