// How long the carets of the app's pages blink, on the private Xvfb of this
// program: as a GTK entry's, until the desktop's time without input has passed,
// and again from the next key or click; a desktop that does not blink is left so.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "gtk/caret_blink.h"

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
  shell::gtk::CaretBlink caret(settings_);
  ASSERT_TRUE(run_until([] { return !blinks(); }));
  caret.input();
  EXPECT_TRUE(blinks());
  // And the time runs again from that input.
  EXPECT_TRUE(run_until([] { return !blinks(); }));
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

}  // namespace
