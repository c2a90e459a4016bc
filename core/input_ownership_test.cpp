#include "core/input_ownership.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quandrel {
namespace {

TEST(InputOwnership, KeysAndButtonsWithTheSameNumberAreDistinct) {
  EXPECT_NE(OwnedInput::key(1), OwnedInput::button(1));
  EXPECT_NE(std::hash<OwnedInput>()(OwnedInput::key(1)), std::hash<OwnedInput>()(OwnedInput::button(1)));
  const std::unordered_set<OwnedInput> hashed = {OwnedInput::key(1), OwnedInput::button(1), OwnedInput::key(1)};
  EXPECT_EQ(hashed.size(), 2u);

  InputOwnership ownership;
  EXPECT_TRUE(ownership.press(OwnedInput::key(1)));
  EXPECT_TRUE(ownership.press(OwnedInput::button(1)));
  EXPECT_FALSE(ownership.press(OwnedInput::key(1)));
  EXPECT_TRUE(ownership.release(OwnedInput::key(1)));
  EXPECT_FALSE(ownership.release(OwnedInput::key(1)));
  EXPECT_EQ(ownership.pressed(), std::set{OwnedInput::button(1)});
}

TEST(InputOwnership, ReleaseAllGivesEverythingAndEmpties) {
  InputOwnership ownership;
  EXPECT_TRUE(ownership.releaseAll().empty());
  ownership.press(OwnedInput::key(0xFFFF));
  ownership.press(OwnedInput::button(0xFF));
  EXPECT_EQ(ownership.releaseAll(), (std::set{OwnedInput::key(0xFFFF), OwnedInput::button(0xFF)}));
  EXPECT_TRUE(ownership.pressed().empty());
}

}  // namespace
}  // namespace quandrel
