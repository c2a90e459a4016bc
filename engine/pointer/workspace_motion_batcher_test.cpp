// Motion batching on virtual time: what leaves at once, what waits for the
// period, and what a change of peer or type or a reset does.

#include "engine/pointer/workspace_motion_batcher.h"

#include <gtest/gtest.h>

#include "runtime/scheduler.h"

namespace quandrel {
namespace {

constexpr std::uint32_t kMove = 5, kLeftDrag = 6;

class MotionBatcherTest : public ::testing::Test {
protected:
  WorkspaceMotionBatcher::Motion motion(std::uint32_t type, double x, const Uuid& peer) {
    InputPacket packet(type);
    packet.x = x;
    return {peer, packet, clock.now()};
  }
  void enqueue(std::uint32_t type, double x) { batcher->enqueue(motion(type, x, a)); }
  // (x, time sent) of every motion sent.
  std::vector<std::pair<double, double>> sentAt() const {
    std::vector<std::pair<double, double>> out;
    for (const auto& [m, at] : sent) out.emplace_back(m.packet.x, at);
    return out;
  }

  ManualScheduler clock{0};
  std::vector<std::pair<WorkspaceMotionBatcher::Motion, double>> sent;
  std::shared_ptr<WorkspaceMotionBatcher> batcher = WorkspaceMotionBatcher::make(
      [this] { return clock.now(); }, [this](double delay, std::function<void()> work) { clock.after(delay, work); },
      [this](const WorkspaceMotionBatcher::Motion& m) { sent.emplace_back(m, clock.now()); });
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
};

TEST_F(MotionBatcherTest, MovesLeaveAtMostOncePerPeriodAsTheNewestPosition) {
  enqueue(kMove, 1);
  clock.advance(0.001);
  enqueue(kMove, 2);
  clock.advance(0.001);
  enqueue(kMove, 3);
  EXPECT_EQ(sentAt(), (std::vector<std::pair<double, double>>{{1, 0}}));
  clock.advance(0.002);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first.packet.x, 3);
  EXPECT_NEAR(sent[1].second, 0.004, 1e-12);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(MotionBatcherTest, AMoveAFullPeriodAfterTheLastLeavesAtOnce) {
  enqueue(kMove, 1);
  clock.advance(0.004);
  enqueue(kMove, 2);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(MotionBatcherTest, ADragFromAQuietPointerWaitsOnePeriod) {
  enqueue(kLeftDrag, 1);
  EXPECT_TRUE(sent.empty());
  clock.advance(0.0039);
  EXPECT_TRUE(sent.empty());
  clock.advance(0.0001);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first.packet.type, kLeftDrag);
}

TEST_F(MotionBatcherTest, AChangeOfTypeOrPeerSendsThePendingMotionFirst) {
  enqueue(kMove, 1);  // leaves at once
  clock.advance(0.001);
  enqueue(kMove, 2);  // pending, flush due at 0.004
  enqueue(kLeftDrag, 3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first.packet.x, 2);
  clock.advance(0.003);  // the drag leaves with the flush already scheduled
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].first.packet.type, kLeftDrag);

  sent.clear();
  batcher->enqueue(motion(kLeftDrag, 10, a));
  batcher->enqueue(motion(kLeftDrag, 20, b));
  batcher->enqueue(motion(kLeftDrag, 11, a));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first.peer, a);
  EXPECT_EQ(sent[1].first.peer, b);
  clock.advance(0.004);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].first.packet.x, 11);
}

TEST_F(MotionBatcherTest, AResetDropsThePendingMotionAndItsDeferredFlush) {
  enqueue(kMove, 1);
  enqueue(kMove, 2);
  batcher->reset();
  clock.advance(0.01);
  EXPECT_EQ(sent.size(), 1u);
  enqueue(kMove, 3);  // after a reset a move leaves at once
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(MotionBatcherTest, FlushWithNothingPendingSendsNothingAndKeepsThePeriod) {
  enqueue(kMove, 1);
  clock.advance(0.001);
  batcher->flush();
  enqueue(kMove, 2);  // still within the period of the first move: held
  EXPECT_EQ(sent.size(), 1u);
  clock.advance(0.003);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(MotionBatcherTest, AFlushOutlivingTheBatcherDoesNothing) {
  enqueue(kLeftDrag, 1);
  batcher.reset();
  clock.advance(0.01);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace quandrel
