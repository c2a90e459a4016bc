#include "core/viewer_input_focus.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(ViewerInputFocus, GrantIsTakenOnlyAsTheAnswerToARequest) {
  ViewerInputFocus focus;
  EXPECT_FALSE(focus.request(false)) << "not eligible";
  EXPECT_FALSE(focus.requested());

  EXPECT_FALSE(focus.receive(true, true)) << "unsolicited grant";
  EXPECT_FALSE(focus.granted());

  EXPECT_TRUE(focus.request(true));
  EXPECT_FALSE(focus.request(true)) << "request outstanding";
  EXPECT_TRUE(focus.receive(true, true));
  EXPECT_TRUE(focus.granted());
  EXPECT_FALSE(focus.requested());
  EXPECT_FALSE(focus.request(true)) << "already granted";

  EXPECT_TRUE(focus.receive(true, true)) << "a grant already held is confirmed";
  EXPECT_FALSE(focus.receive(false, true)) << "a refusal withdraws focus";
  EXPECT_FALSE(focus.granted());
}

TEST(ViewerInputFocus, ReplyClearsTheRequestInEveryCase) {
  ViewerInputFocus lostEligibility;
  ASSERT_TRUE(lostEligibility.request(true));
  EXPECT_FALSE(lostEligibility.receive(true, false));
  EXPECT_FALSE(lostEligibility.granted());
  EXPECT_FALSE(lostEligibility.requested());

  ViewerInputFocus refused;
  ASSERT_TRUE(refused.request(true));
  EXPECT_FALSE(refused.receive(false, true));
  EXPECT_FALSE(refused.requested());
  EXPECT_TRUE(refused.request(true)) << "may ask again";

  refused.invalidate();
  EXPECT_EQ(refused, ViewerInputFocus());
  ASSERT_TRUE(refused.request(true));
  ASSERT_TRUE(refused.receive(true, true));
  refused.invalidate();
  EXPECT_FALSE(refused.granted());
  EXPECT_FALSE(refused.requested());
}

}  // namespace
}  // namespace quandrel
