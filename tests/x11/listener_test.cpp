// The listener against a real X server: input injected through XTest must reach
// the callback decoded, once, in order.
#include <gtest/gtest.h>
// Xlib's macros (Bool, None, Status) clash with gtest: include it after.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/aggregate.h"
#include "capture/convert.h"
#include "support/xvfb.h"
#include "tapline/listener.h"

namespace tapline {
namespace {

using namespace std::chrono_literals;
constexpr auto kTimeout = 10s;
constexpr unsigned kMarkerKey = 52;  // 'z': ends every scenario

std::string key_name(const ListenerKey& k) {
  switch (k.name) {
    case ListenerKey::Backspace:
      return "Backspace";
    case ListenerKey::ShiftLeft:
      return "ShiftLeft";
    case ListenerKey::ShiftRight:
      return "ShiftRight";
    case ListenerKey::ControlLeft:
      return "ControlLeft";
    case ListenerKey::ControlRight:
      return "ControlRight";
    case ListenerKey::OptionLeft:
      return "OptionLeft";
    case ListenerKey::OptionRight:
      return "OptionRight";
    case ListenerKey::CommandLeft:
      return "CommandLeft";
    case ListenerKey::CommandRight:
      return "CommandRight";
    case ListenerKey::CapsLock:
      return "CapsLock";
    case ListenerKey::Function:
      return "Function";
    case ListenerKey::ForwardDelete:
      return "ForwardDelete";
    case ListenerKey::Other:
      return "Other(" + std::to_string(k.code) + ")";
  }
  return "?";
}

std::string button_name(const ListenerButton& b) {
  switch (b.name) {
    case ListenerButton::Left:
      return "Left";
    case ListenerButton::Right:
      return "Right";
    case ListenerButton::Middle:
      return "Middle";
    case ListenerButton::Other:
      return "Other(" + std::to_string(b.number) + ")";
  }
  return "?";
}

// One line per event, so a whole scenario compares as a list.
std::string summary(const ListenerEvent& e) {
  std::string s;
  if (auto* k = std::get_if<KeyPressed>(&e.kind)) {
    s = "down " + key_name(k->key) + " code " + std::to_string(e.portable_code_a);
    if (e.key_text)
      s += e.key_text->dead_key ? " dead" : " text " + e.key_text->text.value_or("?");
  } else if (auto* k = std::get_if<KeyReleased>(&e.kind)) {
    s = "up " + key_name(k->key) + " code " + std::to_string(e.portable_code_a);
    if (e.key_text)
      s += " WITH TEXT";
  } else if (auto* b = std::get_if<ButtonPressed>(&e.kind)) {
    s = "press " + button_name(b->button);
  } else if (auto* b = std::get_if<ButtonReleased>(&e.kind)) {
    s = "release " + button_name(b->button);
  } else if (auto* m = std::get_if<PointerMoved>(&e.kind)) {
    s = "move " + std::to_string(static_cast<int>(m->x)) + "," +
        std::to_string(static_cast<int>(m->y));
  } else if (auto* w = std::get_if<WheelMoved>(&e.kind)) {
    s = "wheel " + std::to_string(w->delta_x) + "," + std::to_string(w->delta_y);
  }
  if (!std::holds_alternative<KeyPressed>(e.kind) && !std::holds_alternative<KeyReleased>(e.kind) &&
      (e.portable_code_a != 0 || e.key_text)) {
    s += " UNEXPECTED KEY FIELDS";
  }
  if (e.virtual_key_code != 0 || e.portable_code_b != 0 || e.source_user_data != 0) {
    s += " UNEXPECTED CODES";
  }
  return s;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
      old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ListenerOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = testsupport::Xvfb::start();
    ASSERT_TRUE(x) << x.error();
    xvfb_.emplace(std::move(*x));
    inject_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(inject_, nullptr) << "cannot connect to " << xvfb_->display();
    int ev, err, major, minor;
    ASSERT_TRUE(XTestQueryExtension(inject_, &ev, &err, &major, &minor)) << "no XTest";
    // A known start position away from every target below.
    XTestFakeMotionEvent(inject_, 0, 640, 512, 0);
    XSync(inject_, False);
  }

  void TearDown() override {
    stop_listening();
    if (inject_)
      XCloseDisplay(inject_);
  }

  void start_listening(ListenerCallback extra = {}) {
    thread_ = std::jthread([this, extra = std::move(extra)](std::stop_token stop) {
      ListenOptions options;
      options.display_name = xvfb_->display();
      options.stop = stop;
      options.on_ready = [this] {
        std::lock_guard lock(mu_);
        ready_ = true;
        cv_.notify_all();
      };
      auto result = listen(
          [this, extra](ListenerEvent e) {
            if (extra)
              extra(e);
            std::lock_guard lock(mu_);
            events_.push_back(std::move(e));
            cv_.notify_all();
          },
          std::move(options));
      std::lock_guard lock(mu_);
      result_ = std::move(result);
      finished_ = true;
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, kTimeout, [this] { return ready_ || finished_; }));
    ASSERT_TRUE(ready_) << "listen ended before recording: "
                        << (result_ ? describe(*result_) : std::string("no error"));
  }

  // Stops the listener and checks that it ended because it was asked to.
  void stop_listening() {
    if (!thread_.joinable())
      return;
    thread_.request_stop();
    thread_.join();
    EXPECT_FALSE(result_.has_value()) << describe(*result_);
  }

  void key(unsigned code, bool down) { XTestFakeKeyEvent(inject_, code, down, 0); }
  void tap(unsigned code) {
    key(code, true);
    key(code, false);
  }
  void button(unsigned number, bool down) { XTestFakeButtonEvent(inject_, number, down, 0); }
  void click(unsigned number) {
    button(number, true);
    button(number, false);
  }
  void move(int x, int y) { XTestFakeMotionEvent(inject_, 0, x, y, 0); }

  // Ends the scenario with the marker key and returns the summaries of everything
  // before it.
  std::vector<std::string> collect() {
    std::vector<std::string> out;
    for (const auto& e : collect_events())
      out.push_back(summary(e));
    return out;
  }

  // Ends the scenario with the marker key and returns every event before it.
  std::vector<ListenerEvent> collect_events() {
    tap(kMarkerKey);
    XSync(inject_, False);
    std::unique_lock lock(mu_);
    auto is_marker_up = [](const ListenerEvent& e) {
      auto* k = std::get_if<KeyReleased>(&e.kind);
      return k && k->key == ListenerKey::other(kMarkerKey);
    };
    bool seen = cv_.wait_for(lock, kTimeout, [&] {
      for (const auto& e : events_) {
        if (is_marker_up(e))
          return true;
      }
      return false;
    });
    EXPECT_TRUE(seen) << "the marker key never arrived";
    std::vector<ListenerEvent> out;
    for (auto& e : events_) {
      if (auto* k = std::get_if<KeyPressed>(&e.kind);
          k && k->key == ListenerKey::other(kMarkerKey)) {
        break;
      }
      out.push_back(std::move(e));
    }
    events_.clear();
    return out;
  }

  std::optional<testsupport::Xvfb> xvfb_;
  Display* inject_ = nullptr;
  std::jthread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ListenerEvent> events_;
  bool ready_ = false;
  bool finished_ = false;
  std::optional<ListenError> result_;
};

TEST_F(ListenerOnXvfb, KeysCarryCodesNamesAndText) {
  start_listening();
  tap(38);        // a
  tap(22);        // Backspace
  key(50, true);  // Shift_L held
  tap(38);        //   A
  key(50, false);
  key(37, true);  // Control_L held
  tap(54);        //   c: no text
  key(37, false);
  key(133, true);  // Super_L held
  tap(38);         //   a: no text
  key(133, false);
  tap(36);   // Return: a control character, no text
  tap(119);  // Delete
  tap(64);   // Alt_L
  const std::vector<std::string> want = {
      "down Other(38) code 38 text a", "up Other(38) code 38",      "down Backspace code 22",
      "up Backspace code 22",          "down ShiftLeft code 50",    "down Other(38) code 38 text A",
      "up Other(38) code 38",          "up ShiftLeft code 50",      "down ControlLeft code 37",
      "down Other(54) code 54",        "up Other(54) code 54",      "up ControlLeft code 37",
      "down CommandLeft code 133",     "down Other(38) code 38",    "up Other(38) code 38",
      "up CommandLeft code 133",       "down Other(36) code 36",    "up Other(36) code 36",
      "down ForwardDelete code 119",   "up ForwardDelete code 119", "down OptionLeft code 64",
      "up OptionLeft code 64",
  };
  EXPECT_EQ(collect(), want);
}

TEST_F(ListenerOnXvfb, PointerButtonsWheelAndDrag) {
  start_listening();
  move(100, 200);
  click(1);
  click(2);
  click(3);
  click(8);
  click(4);
  click(5);
  click(6);
  click(7);
  // A drag: the button press and release arrive, the movement in between does not.
  button(1, true);
  move(300, 300);
  move(310, 320);
  button(1, false);
  button(3, true);
  move(500, 500);
  button(3, false);
  move(400, 410);
  const std::vector<std::string> want = {
      "move 100,200", "press Left",    "release Left",   "press Middle",     "release Middle",
      "press Right",  "release Right", "press Other(8)", "release Other(8)", "wheel 0,1",
      "wheel 0,-1",   "wheel 1,0",     "wheel -1,0",     "press Left",       "release Left",
      "press Right",  "release Right", "move 400,410",
  };
  EXPECT_EQ(collect(), want);
}

TEST_F(ListenerOnXvfb, KeyboardOnlyRecordsKeysAlone) {
  ScopedEnv env("KEYBOARD_ONLY", "1");
  start_listening();
  move(100, 100);
  click(1);
  click(4);
  tap(38);
  move(200, 200);
  const std::vector<std::string> want = {"down Other(38) code 38 text a", "up Other(38) code 38"};
  EXPECT_EQ(collect(), want);
}

// Runs a program (argv[0] from PATH) and returns its exit status, or -1.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST_F(ListenerOnXvfb, DeadKeysOfTheServersKeymap) {
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  ASSERT_EQ(run({"setxkbmap", "-display", xvfb_->display(), "-layout", "us", "-variant", "intl"}),
            0)
      << "setxkbmap (package x11-xkb-utils) must be able to load the us(intl) keymap";
  start_listening();
  tap(48);  // dead acute on us(intl)
  tap(26);  // e
  key(50, true);
  tap(48);
  tap(26);  // Shift+apostrophe is a dead diaeresis: Ë
  key(50, false);
  const std::vector<std::string> want = {
      "down Other(48) code 48 dead",   "up Other(48) code 48",
      "down Other(26) code 26 text é", "up Other(26) code 26",
      "down ShiftLeft code 50",        "down Other(48) code 48 dead",
      "up Other(48) code 48",          "down Other(26) code 26 text Ë",
      "up Other(26) code 26",          "up ShiftLeft code 50",
  };
  EXPECT_EQ(collect(), want);
}

// Keys count by what they mean in the layout in force, through the capture's own
// conversion and the minute's features: Backspace wherever the layout puts it,
// never on the physical key that types something else, and the modifier flag the
// same. One listener runs while the layouts change under it.
TEST_F(ListenerOnXvfb, KeysCountByTheirMeaningInTheLayoutInForce) {
  constexpr unsigned kLetter = 38;     // a, or whatever letter the layout puts there
  constexpr unsigned kBackspace = 22;  // the physical Backspace key
  constexpr unsigned kCapsLock = 66;
  struct Case {
    const char* name;
    std::vector<std::string> setxkbmap;             // arguments; empty: the keymap stays
    std::function<void(Display*)> change;           // a change made through the protocol itself
    std::vector<std::pair<unsigned, int>> presses;  // keycode, times
    double rate;
    int modifiers;
  };
  auto lock_group = [](unsigned group) {
    return [group](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, group); };
  };
  // What xmodmap's "keycode 22 = x X" does: keycode 22 types a letter.
  auto remap_backspace_to_x = [](Display* d) {
    KeySym syms[] = {XK_x, XK_X};
    XChangeKeyboardMapping(d, kBackspace, 2, syms, 1);
  };
  const Case cases[] = {
      {"us", {"-layout", "us"}, {}, {{kLetter, 30}, {kBackspace, 10}}, 0.25, 0},
      {"de", {"-layout", "de"}, {}, {{kLetter, 30}, {kBackspace, 10}}, 0.25, 0},
      {"colemak (Backspace on Caps Lock)",
       {"-layout", "us", "-variant", "colemak"},
       {},
       {{kLetter, 30}, {kCapsLock, 6}, {kBackspace, 4}},
       0.25,
       0},
      {"dvorak",
       {"-layout", "us", "-variant", "dvorak"},
       {},
       {{kLetter, 30}, {kBackspace, 10}},
       0.25,
       0},
      {"keycode 22 remapped to a letter",
       {"-layout", "us"},
       remap_backspace_to_x,
       {{kLetter, 30}, {kBackspace, 10}},
       0.0,
       0},
      {"colemak as the second group, locked",
       {"-layout", "us,us", "-variant", ",colemak"},
       lock_group(1),
       {{kLetter, 30}, {kCapsLock, 10}},
       0.25,
       0},
      {"Caps Lock made a Control key",
       {"-layout", "us", "-option", "", "-option", "ctrl:nocaps"},
       {},
       {{kLetter, 30}, {kCapsLock, 10}},
       0.0,
       10},
  };
  start_listening();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setxkbmap.empty()) {
      std::vector<std::string> args = {"setxkbmap", "-display", xvfb_->display()};
      args.insert(args.end(), c.setxkbmap.begin(), c.setxkbmap.end());
      ASSERT_EQ(run(args), 0) << "setxkbmap (package x11-xkb-utils) must load the keymap";
    }
    if (c.change) {
      c.change(inject_);
      XSync(inject_, False);
    }
    for (const auto& [code, times] : c.presses) {
      for (int i = 0; i < times; ++i)
        tap(code);
    }
    std::vector<capture::CaptureEvent> events;
    capture::MousePositionStore positions;
    int modifiers = 0;
    for (auto& e : collect_events()) {
      auto converted = capture::convert_tapline_event(std::move(e), positions);
      ASSERT_TRUE(converted);
      converted->t_us = 10'000 * (events.size() + 1);
      modifiers += converted->kind == capture::CaptureEventKind::KeyDown && converted->is_modifier;
      events.push_back(*converted);
    }
    const auto features = capture::aggregate::compute_features(events);
    ASSERT_TRUE(features.active);
    ASSERT_TRUE(features.backspace_rate);
    EXPECT_DOUBLE_EQ(*features.backspace_rate, c.rate);
    EXPECT_EQ(modifiers, c.modifiers);
    std::printf("%s: backspace_rate %.3f\n", c.name, *features.backspace_rate);
    // The next case starts from the server's first group.
    if (c.change)
      lock_group(0)(inject_);
  }
}

TEST_F(ListenerOnXvfb, AThrowingCallbackLosesOnlyItsEvent) {
  bool thrown = false;
  start_listening([&thrown](const ListenerEvent&) {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("callback failure");
    }
  });
  tap(38);
  const std::vector<std::string> want = {"up Other(38) code 38"};
  EXPECT_EQ(collect(), want);
}

TEST_F(ListenerOnXvfb, LostServerEndsListenWithAnError) {
  start_listening();
  // The injecting connection would die with the server; close it first.
  XCloseDisplay(inject_);
  inject_ = nullptr;
  xvfb_->stop();
  std::unique_lock lock(mu_);
  ASSERT_TRUE(cv_.wait_for(lock, kTimeout, [this] { return finished_; }))
      << "listen kept running after the server went away";
  ASSERT_TRUE(result_.has_value());
  EXPECT_EQ(result_->kind, ListenError::MissingDisplayError) << describe(*result_);
  EXPECT_NE(result_->detail.find("lost the connection"), std::string::npos) << result_->detail;
  result_.reset();  // the expected end; TearDown checks for a clean stop otherwise
}

TEST(Listener, InstallFailuresAreErrors) {
  {
    ScopedEnv display("DISPLAY", nullptr);
    auto r = listen([](ListenerEvent) {}, ListenOptions{});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, ListenError::MissingDisplayError);
    EXPECT_EQ(describe(*r), "MissingDisplayError: DISPLAY is not set");
  }
  {
    ListenOptions options;
    options.display_name = ":65000";
    auto r = listen([](ListenerEvent) {}, std::move(options));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, ListenError::MissingDisplayError);
    EXPECT_EQ(r->detail, "cannot open display \":65000\"");
  }
  {
    auto xvfb = testsupport::Xvfb::start({"-extension", "RECORD"});
    ASSERT_TRUE(xvfb) << xvfb.error();
    ListenOptions options;
    options.display_name = xvfb->display();
    auto r = listen([](ListenerEvent) {}, std::move(options));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, ListenError::XRecordExtensionError) << describe(*r);
  }
}

// The trust check and the listener run on threads of their own, each with
// connections it opens and closes: Xlib's extension bookkeeping, shared by every
// connection of the process, must survive them opening and closing at once.
TEST(Listener, ChecksAndListenersOnManyThreadsAtOnce) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  std::atomic<int> offered{0};
  std::atomic<int> stopped_cleanly{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if ((t + i) % 3 != 0) {
          offered += display_offers_record(display) ? 1 : 0;
          continue;
        }
        std::stop_source source;
        ListenOptions options;
        options.display_name = display;
        options.stop = source.get_token();
        options.on_ready = [&source] { source.request_stop(); };
        stopped_cleanly += listen([](ListenerEvent) {}, std::move(options)) ? 0 : 1;
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(offered, 160);
  EXPECT_EQ(stopped_cleanly, 80);
}

TEST(Listener, StopsAtOnceWhenAskedBeforeStarting) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  std::stop_source source;
  source.request_stop();
  ListenOptions options;
  options.display_name = xvfb->display();
  options.stop = source.get_token();
  EXPECT_FALSE(listen([](ListenerEvent) {}, std::move(options)).has_value());
}

TEST(Listener, KeyboardOnlySwitch) {
  struct Case {
    const char* value;
    bool want;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"0", true}, {"\xff", false}};
  for (const auto& c : cases) {
    ScopedEnv env("KEYBOARD_ONLY", c.value);
    EXPECT_EQ(keyboard_only(), c.want) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace tapline
