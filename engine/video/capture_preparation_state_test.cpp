#include "engine/video/capture_preparation_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(CapturePreparationStateTest, OnePreparationAtATimeAndLateCompletionsChangeNothing) {
  CapturePreparationState state;
  EXPECT_FALSE(state.request(true, false)) << "no permission: nothing is prepared";
  EXPECT_TRUE(state.enabled);

  auto token = state.request(true, true);
  ASSERT_TRUE(token);
  EXPECT_FALSE(state.request(true, true)) << "one in flight";
  EXPECT_TRUE(state.isCurrent(*token));

  state.systemChanged();
  state.complete(Uuid::random(), true);
  EXPECT_TRUE(state.pending) << "a stranger's completion is ignored";
  state.complete(*token, true);
  EXPECT_TRUE(state.prepared);
  EXPECT_FALSE(state.request(true, true)) << "already prepared";

  state.systemChanged();
  EXPECT_FALSE(state.prepared);
  auto second = state.request(true, true);
  ASSERT_TRUE(second);
  EXPECT_FALSE(state.request(false, true)) << "switched off";
  EXPECT_FALSE(state.isCurrent(*second));
  state.complete(*second, true);
  EXPECT_FALSE(state.prepared) << "a preparation that was switched off never counts";
}

TEST(CaptureProfileRequestsTest, LatestRequestWinsAndWithdrawalFallsBackToTheFirstPeerByText) {
  const RemoteCaptureProfile saver(RemoteViewQuality::dataSaver);
  const RemoteCaptureProfile balanced(RemoteViewQuality::balanced);
  const RemoteCaptureProfile best(RemoteViewQuality::best);
  const Uuid a = *Uuid::fromString("0A000000-0000-0000-0000-000000000000");
  const Uuid b = *Uuid::fromString("1B000000-0000-0000-0000-000000000000");
  const Uuid c = *Uuid::fromString("2C000000-0000-0000-0000-000000000000");
  CaptureProfileRequests requests;

  EXPECT_FALSE(requests.update(std::nullopt, a)) << "withdrawing nothing";
  EXPECT_TRUE(requests.update(saver, a));
  EXPECT_TRUE(requests.update(best, c));
  EXPECT_EQ(requests.selected, best);
  EXPECT_FALSE(requests.update(best, c)) << "the same profile again";
  EXPECT_TRUE(requests.update(balanced, b));
  EXPECT_EQ(requests.selected, balanced);

  EXPECT_TRUE(requests.update(std::nullopt, b));
  EXPECT_EQ(requests.selected, saver) << "a sorts first, not the largest profile";
  EXPECT_FALSE(requests.update(std::nullopt, c)) << "selection unchanged";
  EXPECT_TRUE(requests.update(std::nullopt, a));
  EXPECT_EQ(requests.selected, std::nullopt);
}

}  // namespace
}  // namespace quandrel
