#include "tapline/listener_event.h"

#include <gtest/gtest.h>

namespace tapline {
namespace {

TEST(KeyFromCode, NamedKeysAndOthers) {
  struct Case {
    uint32_t code;
    ListenerKey want;
    bool modifier;
  };
  using K = ListenerKey;
  const Case cases[] = {
      {22, K::named(K::Backspace), false},
      {50, K::named(K::ShiftLeft), true},
      {62, K::named(K::ShiftRight), true},
      {37, K::named(K::ControlLeft), true},
      {105, K::named(K::ControlRight), true},
      {64, K::named(K::OptionLeft), true},
      {108, K::named(K::OptionRight), true},
      {133, K::named(K::CommandLeft), true},
      {134, K::named(K::CommandRight), true},
      {66, K::named(K::CapsLock), false},
      {119, K::named(K::ForwardDelete), false},
      {38, K::other(38), false},
      {0, K::other(0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_from_code(c.code), c.want) << c.code;
    EXPECT_EQ(is_modifier(key_from_code(c.code)), c.modifier) << c.code;
  }
}

}  // namespace
}  // namespace tapline
