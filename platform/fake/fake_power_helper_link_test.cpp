#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

TEST(FakePowerHelperLink, RepliesAndInvalidationArrivePostedAndAConnectionsEndSilencesThem) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto link = std::move(*platform.createPowerHelperLink(queue));
  FakePowerHelperLink& helper = platform.powerHelperLink();
  std::vector<std::optional<bool>> replies;
  int invalidations = 0;
  auto record = [&](std::optional<bool> granted) {
    EXPECT_TRUE(queue.isCurrent());
    replies.push_back(granted);
  };

  auto first = link->connect([&] { ++invalidations; });
  first->setEnabled(true, record);
  ASSERT_TRUE(helper.answer(true));
  EXPECT_TRUE(replies.empty()) << "never inline";
  queue.drain();
  EXPECT_EQ(replies, (std::vector<std::optional<bool>>{true}));

  // Invalidation fails what waits, and later requests fail at once.
  first->setEnabled(true, record);
  ASSERT_TRUE(helper.invalidate(0));
  first->setEnabled(false, record);
  queue.drain();
  EXPECT_EQ(replies, (std::vector<std::optional<bool>>{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(invalidations, 1);
  EXPECT_FALSE(helper.invalidate(0)) << "at most once";

  // A reply already posted when the connection goes never runs.
  auto second = link->connect([&] { ++invalidations; });
  second->setEnabled(true, record);
  ASSERT_TRUE(helper.answer(false));
  second.reset();
  first.reset();
  queue.drain();
  EXPECT_EQ(replies.size(), 3u);
  EXPECT_EQ(helper.openConnectionCount(), 0u);
  EXPECT_EQ(helper.requests().size(), 4u);
}

TEST(FakePowerHelperLink, RequestsOfAClosedConnectionAreDroppedUnanswered) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto link = std::move(*platform.createPowerHelperLink(queue));
  int replies = 0;
  auto connection = link->connect(nullptr);
  connection->setEnabled(true, [&](std::optional<bool>) { ++replies; });
  connection.reset();
  EXPECT_EQ(platform.powerHelperLink().waitingCount(), 0u);
  EXPECT_FALSE(platform.powerHelperLink().answer(true));
  queue.drain();
  EXPECT_EQ(replies, 0);
}

}  // namespace
}  // namespace quandrel::platform
