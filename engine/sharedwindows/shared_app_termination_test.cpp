#include "engine/sharedwindows/shared_app_termination.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(SharedAppTermination, OnlySessionWideQuitsKeepSharing) {
  using T = SharedAppTermination;
  const struct {
    std::optional<std::uint32_t> reason;
    bool disables;
  } cases[] = {
      {std::nullopt, true},
      {T::code('q', 'u', 'i', 'a'), false},
      {T::code('s', 'h', 'u', 't'), false},
      {T::code('r', 'e', 's', 't'), false},
      {T::code('r', 'l', 'g', 'o'), false},
      {T::code('q', 'u', 'i', 't'), true},
      {T::code('l', 'o', 'g', 'o'), true},
      {0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(T::disablesSharing(c.reason), c.disables) << c.reason.value_or(0);
  EXPECT_EQ(T::kQuitReasonKeyword, 2003335487u);
}

}  // namespace
}  // namespace quandrel
