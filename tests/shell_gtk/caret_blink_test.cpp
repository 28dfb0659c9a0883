// How long the carets of the app's pages blink, on the private Xvfb of this
// program: as a GTK entry's, until the desktop's time without input has passed,
// and again from the next key or click; a desktop that does not blink is left so.
// And a caret started anew once blinking stops stays where it was, as it was.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "gtk/caret_blink.h"
#include "page_views.h"

namespace {

using namespace std::chrono_literals;

bool blinks() {
  gboolean blink = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, nullptr);
  return blink != FALSE;
}

// Runs the main loop until `done`, or for at most `limit`.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5'000);
  }
  return true;
}

class CaretBlink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    settings_ = gtk_settings_get_default();
    if (!blinks()) {
      GTEST_SKIP() << "this desktop's carets do not blink";
    }
    g_object_set(settings_, "gtk-cursor-blink-timeout", 1, nullptr);
  }
  void TearDown() override {
    gtk_settings_reset_property(settings_, "gtk-cursor-blink");
    gtk_settings_reset_property(settings_, "gtk-cursor-blink-timeout");
  }
  GtkSettings* settings_ = nullptr;
};

TEST_F(CaretBlink, StopsOnceTheTimeWithoutInputHasPassedAndBlinksAgainAtTheNextInput) {
  int stops = 0;
  shell::gtk::CaretBlink caret(settings_, [&stops] {
    EXPECT_FALSE(blinks()) << "told before blinking is off";
    ++stops;
  });
  ASSERT_TRUE(run_until([] { return !blinks(); }));
  EXPECT_EQ(stops, 1);
  caret.input();
  EXPECT_TRUE(blinks());
  // And the time runs again from that input.
  EXPECT_TRUE(run_until([] { return !blinks(); }));
  EXPECT_EQ(stops, 2);
  caret.input();
  EXPECT_TRUE(blinks());
}

TEST_F(CaretBlink, GivesBlinkingBackAsItEnds) {
  {
    shell::gtk::CaretBlink caret(settings_);
    ASSERT_TRUE(run_until([] { return !blinks(); }));
  }
  EXPECT_TRUE(blinks());
}

TEST_F(CaretBlink, LeavesACaretThatDoesNotBlinkAsItIs) {
  // The desktop turns blinking off, with the app running and again before it starts.
  for (bool before : {false, true}) {
    if (before) {
      g_object_set(settings_, "gtk-cursor-blink", FALSE, nullptr);
    }
    shell::gtk::CaretBlink caret(settings_);
    g_object_set(settings_, "gtk-cursor-blink", FALSE, nullptr);
    caret.input();
    EXPECT_FALSE(blinks()) << (before ? "set before" : "set while running");
    gtk_settings_reset_property(settings_, "gtk-cursor-blink");
  }
}

// A page with one field, in a window of its own; the field records the focus and
// input events it gets.
class SteadyCaret : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 480, 200);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  void load(const std::string& type, const std::string& value) {
    bool loaded = false;
    const gulong id = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, bool* done) {
          *done = *done || e == WEBKIT_LOAD_FINISHED;
        }),
        &loaded);
    const std::string page = "<!doctype html><body><input id=f type=" + type + " value=\"" + value +
                             "\"><script>window.seen = [];"
                             "for (const e of ['focus', 'blur', 'focusin', 'focusout', 'input', "
                             "'change', 'beforeinput']) "
                             "f.addEventListener(e, () => seen.push(e));</script>";
    webkit_web_view_load_html(view_, page.c_str(), "about:blank");
    ASSERT_TRUE(run_until([&loaded] { return loaded; }));
    g_signal_handler_disconnect(view_, id);
  }

  std::string run(const std::string& script) {
    std::string answer;
    bool done = false;
    run_script(view_, script, [&](std::string a) {
      answer = std::move(a);
      done = true;
    });
    EXPECT_TRUE(run_until([&done] { return done; })) << script;
    return answer;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The field, its text, its selection (with its place where the field tells it) and
// the events it got since `seen` was emptied, a few frames after now.
constexpr const char* kFieldAfterFrames = R"(
  for (let i = 0; i < 3; i++) await new Promise(r => requestAnimationFrame(r));
  const place = f.selectionStart === null ? '' : ` ${f.selectionStart}-${f.selectionEnd}`;
  return `${document.activeElement === f ? 'focused' : 'not focused'} "${f.value}" ` +
         `${getSelection().type}${place} [${seen.join(' ')}]`;
)";

TEST_F(SteadyCaret, StaysWhereItWasInItsFocusedFieldAndFiresNoEvent) {
  struct Case {
    const char* type;
    const char* value;
    const char* place;  // puts the caret, in a focused field
    const char* after;
  };
  const Case cases[] = {
      {"text", "abcdef", "f.setSelectionRange(3, 3);", R"(focused "abcdef" Caret 3-3 [])"},
      {"text", "abcdef", "f.setSelectionRange(0, 0);", R"(focused "abcdef" Caret 0-0 [])"},
      {"text", "abcdef", "f.setSelectionRange(6, 6);", R"(focused "abcdef" Caret 6-6 [])"},
      {"text", "", "", R"(focused "" Caret 0-0 [])"},
      {"email", "a@b.co", "getSelection().collapseToEnd();", R"(focused "a@b.co" Caret [])"},
      {"email", "", "", R"(focused "" Caret [])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.value + "\" " + c.place);
    load(c.type, c.value);
    EXPECT_EQ(
        run(std::string("f.focus(); ") + c.place + " seen.length = 0; return getSelection().type;"),
        "Caret");
    shell::gtk::hold_caret_steady(view_);
    EXPECT_EQ(run(kFieldAfterFrames), c.after);
  }
}

TEST_F(SteadyCaret, AKeyPressedBeforeAnEmptyFieldHasItsCaretBackFindsItThere) {
  load("email", "");
  ASSERT_EQ(run("f.focus(); seen.length = 0; return getSelection().type;"), "Caret");
  shell::gtk::hold_caret_steady(view_);
  EXPECT_EQ(run("f.dispatchEvent(new KeyboardEvent('keydown', {bubbles: true})); "
                "return getSelection().type;"),
            "Caret");
}

TEST_F(SteadyCaret, LeavesAPageWithoutAFocusedFieldAsItIs) {
  load("text", "abcdef");
  ASSERT_EQ(run("getSelection().collapse(document.body, 0); return getSelection().type;"), "Caret");
  const std::string before = run(kFieldAfterFrames);
  shell::gtk::hold_caret_steady(view_);
  EXPECT_EQ(run(kFieldAfterFrames), before);
  EXPECT_EQ(run("return `${getSelection().anchorNode === document.body} "
                "${getSelection().anchorOffset}`;"),
            "true 0");
}

}  // namespace
