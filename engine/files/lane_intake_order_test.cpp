#include "engine/files/lane_intake_order.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// A message goes straight only once its connection's epoch is recorded and
// nothing of that connection is still on its way by the main queue.
TEST(LaneIntakeOrderTest, AMessageGoesStraightOnlyBehindNothingOfItsConnection) {
  LaneIntakeOrder order;
  const Uuid peer = Uuid::random();
  const Uuid epoch = Uuid::random();
  const auto recorded = [] { return true; };
  const auto unrecorded = [] { return false; };

  // Right behind the hello: the epoch is not recorded yet.
  auto first = order.enter(peer, epoch, unrecorded);
  ASSERT_NE(first, nullptr);
  // Recorded meanwhile, but the first is still on its way: the second follows it.
  auto second = order.enter(peer, epoch, recorded);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(order.onTheirWay(peer, epoch), 2u);
  // Another connection, of the same peer or of another one, is not held up.
  EXPECT_EQ(order.enter(peer, Uuid::random(), recorded), nullptr);
  EXPECT_EQ(order.enter(Uuid::random(), epoch, recorded), nullptr);

  first.reset();
  EXPECT_NE(order.enter(peer, epoch, recorded), nullptr) << "the second is still on its way";
  second.reset();
  EXPECT_EQ(order.onTheirWay(peer, epoch), 0u);
  EXPECT_EQ(order.enter(peer, epoch, recorded), nullptr);
  // Without its epoch recorded, a message never goes straight.
  auto later = order.enter(peer, epoch, unrecorded);
  EXPECT_NE(later, nullptr);
}

// A ticket may outlive the order it came from (a queued message the main
// queue drops after the coordinator went).
TEST(LaneIntakeOrderTest, ATicketOutlivesItsOrder) {
  std::shared_ptr<LaneIntakeOrder::Ticket> ticket;
  {
    LaneIntakeOrder order;
    ticket = order.enter(Uuid::random(), Uuid::random(), [] { return false; });
  }
  ASSERT_NE(ticket, nullptr);
  ticket.reset();
}

}  // namespace
}  // namespace quandrel
