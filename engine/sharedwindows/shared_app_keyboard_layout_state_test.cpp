#include "engine/sharedwindows/shared_app_keyboard_layout_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(SharedAppKeyboardLayoutStateTest, AnInvalidOrAbsentIdKeepsTheLastAndOnlyChangesReport) {
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  SharedAppKeyboardLayoutState state;
  EXPECT_TRUE(state.update("xkb:us", {a}));
  struct Case {
    std::optional<std::string> layout;
    std::set<Uuid> peers;
    bool changed;
    std::optional<std::string> source;
  };
  const Case cases[] = {
      {"xkb:us", {a}, false, "xkb:us"},   {std::nullopt, {a}, false, "xkb:us"},
      {"", {a}, false, "xkb:us"},         {std::string("bad\x01"), {a}, false, "xkb:us"},
      {"xkb:us", {a, b}, true, "xkb:us"}, {"xkb:de", {a, b}, true, "xkb:de"},
      {std::nullopt, {}, true, "xkb:de"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state.update(c.layout, c.peers), c.changed) << c.layout.value_or("(none)");
    EXPECT_EQ(state.source, c.source);
  }
}

TEST(SharedAppKeyboardLayoutStateTest, OnlyFollowingPeersGetTheId) {
  const Uuid a = Uuid::random();
  SharedAppKeyboardLayoutState state;
  state.update("xkb:us", {a});
  state.adopt("xkb:fr");
  state.adopt(std::string("\x7f"));
  EXPECT_EQ(state.idFor(a), "xkb:fr");
  EXPECT_EQ(state.idFor(Uuid::random()), std::nullopt);
}

}  // namespace
}  // namespace quandrel
