#include "tapline/listen_error.h"

#include <gtest/gtest.h>

namespace tapline {
namespace {

TEST(ListenError, TextIsTheKindNameWithTheCodeForHooks) {
  using E = ListenError;
  EXPECT_EQ(to_string(E{E::MissingDisplayError, 0, "x"}), "MissingDisplayError");
  EXPECT_EQ(to_string(E{E::XRecordExtensionError, 0, ""}), "XRecordExtensionError");
  EXPECT_EQ(to_string(E{E::RecordContextError, 0, ""}), "RecordContextError");
  EXPECT_EQ(to_string(E{E::RecordContextEnablingError, 0, ""}), "RecordContextEnablingError");
  EXPECT_EQ(to_string(E{E::KeyboardError, 0, ""}), "KeyboardError");
  EXPECT_EQ(to_string(E{E::EventTapError, 0, ""}), "EventTapError");
  EXPECT_EQ(to_string(E{E::LoopSourceError, 0, ""}), "LoopSourceError");
  EXPECT_EQ(to_string(E{E::KeyHookError, 5, ""}), "KeyHookError(5)");
  EXPECT_EQ(to_string(E{E::MouseHookError, 1400, ""}), "MouseHookError(1400)");
  EXPECT_EQ(describe(E{E::MissingDisplayError, 0, "DISPLAY is not set"}),
            "MissingDisplayError: DISPLAY is not set");
  EXPECT_EQ(describe(E{E::KeyboardError, 0, ""}), "KeyboardError");
}

}  // namespace
}  // namespace tapline
