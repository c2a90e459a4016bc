#include "engine/wire/input_delivery_sender.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/wire/binary_input.h"
#include "runtime/error.h"
#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

// A sender with `count` packets enqueued at `now`.
InputDeliverySender senderWith(std::size_t count, double now = 0) {
  InputDeliverySender sender;
  for (std::size_t i = 1; i <= count; ++i) sender.enqueue(heartbeat(i), kEpoch, now);
  return sender;
}

std::vector<std::uint64_t> pendingNumbers(const InputDeliverySender& sender) {
  std::vector<std::uint64_t> numbers;
  for (const auto& [delivery, entry] : sender.pending()) numbers.push_back(delivery);
  return numbers;
}

std::uint64_t deliveryOf(const Bytes& packet) { return BinaryInput::decode(packet).delivery; }

TEST(InputDeliverySender, NumbersFromOneAndKeepsThePacket) {
  InputDeliverySender sender;
  EXPECT_EQ(sender.sequence(), 0u);
  const Bytes first = sender.enqueue(heartbeat(7), kEpoch, 5.5);
  EXPECT_EQ(BinaryInput::decode(first), (BinaryInput::Envelope{kEpoch, 1, heartbeat(7)}));
  const Bytes second = sender.enqueue(heartbeat(8), kEpoch, 6.0);
  EXPECT_EQ(deliveryOf(second), 2u);
  EXPECT_EQ(sender.sequence(), 2u);
  ASSERT_EQ(sender.pending().size(), 2u);
  EXPECT_EQ(sender.pending().at(1), (InputDeliverySender::Pending{first, 5.5, 5.5}));
  EXPECT_EQ(sender.pending().at(2), (InputDeliverySender::Pending{second, 6.0, 6.0}));
}

TEST(InputDeliverySender, AnEncodedPacketIsNumberedAsTheMessageWouldBe) {
  InputDeliverySender byMessage = senderWith(2);
  InputDeliverySender byPacket = senderWith(2);
  const Bytes numbered = byMessage.enqueue(heartbeat(3), kEpoch, 1);
  // Encoded with whatever number: the sender's next one replaces it.
  EXPECT_EQ(byPacket.enqueue(BinaryInput::encodeMessage(kEpoch, 99, heartbeat(3)), 1), numbered);
  EXPECT_EQ(byPacket.pending(), byMessage.pending());
  EXPECT_EQ(byPacket.sequence(), 3u);

  expectError(BinaryInputError::malformed, [&] { byPacket.enqueue(Bytes(28, 0), 2); });
  expectError(BinaryInputError::overflow,
              [&] { byPacket.enqueue(numbered, std::numeric_limits<double>::infinity()); });
  EXPECT_EQ(byPacket.pending(), byMessage.pending());
  EXPECT_EQ(byPacket.sequence(), 3u);
}

TEST(InputDeliverySender, OverflowsAtTheLimitAndRefusesWithoutChanging) {
  InputDeliverySender sender = senderWith(127);
  EXPECT_NO_THROW(sender.enqueue(heartbeat(128), kEpoch, 0));
  EXPECT_EQ(sender.pending().size(), 128u);
  expectError(BinaryInputError::overflow, [&] { sender.enqueue(heartbeat(129), kEpoch, 0); });
  EXPECT_EQ(sender.sequence(), 128u);
  EXPECT_EQ(sender.pending().size(), 128u);

  // Room again after an acknowledgement; numbering continues where it was.
  sender.acknowledge(1);
  EXPECT_EQ(deliveryOf(sender.enqueue(heartbeat(129), kEpoch, 0)), 129u);
}

TEST(InputDeliverySender, EnqueueFailuresLeaveTheSenderAsItWas) {
  InputDeliverySender sender = senderWith(2);
  const auto before = sender.pending();
  WireMessage otherEpoch = heartbeat(3);
  otherEpoch.epoch = kLease;
  WireMessage notInput(WireCommand::hello, kEpoch, 3, std::nullopt, kLease);
  expectError(BinaryInputError::malformed, [&] { sender.enqueue(otherEpoch, kEpoch, 1); });
  expectError(BinaryInputError::malformed, [&] { sender.enqueue(notInput, kEpoch, 1); });
  expectError(BinaryInputError::overflow,
              [&] { sender.enqueue(heartbeat(3), kEpoch, std::numeric_limits<double>::infinity()); });
  expectError(BinaryInputError::overflow,
              [&] { sender.enqueue(heartbeat(3), kEpoch, std::numeric_limits<double>::quiet_NaN()); });
  EXPECT_EQ(sender.sequence(), 2u);
  EXPECT_EQ(sender.pending(), before);
  EXPECT_EQ(deliveryOf(sender.enqueue(heartbeat(3), kEpoch, 1)), 3u);
}

TEST(InputDeliverySender, AcknowledgementsAreCumulativeAndForgedOnesRefused) {
  InputDeliverySender sender = senderWith(8);
  sender.acknowledge(2);
  EXPECT_EQ(pendingNumbers(sender), (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8}));
  sender.acknowledge(5);
  EXPECT_EQ(pendingNumbers(sender), (std::vector<std::uint64_t>{6, 7, 8}));
  sender.acknowledge(4);  // older than what is already covered: nothing to remove
  EXPECT_EQ(pendingNumbers(sender), (std::vector<std::uint64_t>{6, 7, 8}));

  for (std::uint64_t forged : {std::uint64_t{0}, std::uint64_t{9}, std::numeric_limits<std::uint64_t>::max()}) {
    expectError(BinaryInputError::malformed, [&] { sender.acknowledge(forged); });
    EXPECT_EQ(pendingNumbers(sender), (std::vector<std::uint64_t>{6, 7, 8})) << forged;
  }
  sender.acknowledge(sender.sequence());
  EXPECT_TRUE(sender.pending().empty());
  expectError(BinaryInputError::malformed, [] { InputDeliverySender().acknowledge(1); });
}

TEST(InputDeliverySender, FallbackThresholds) {
  EXPECT_FALSE(InputDeliverySender().needsFallback(100));
  EXPECT_FALSE(senderWith(63).needsFallback(0.05));
  EXPECT_TRUE(senderWith(64).needsFallback(0));

  const InputDeliverySender one = senderWith(1, 0);
  EXPECT_FALSE(one.needsFallback(0.059));
  EXPECT_TRUE(one.needsFallback(0.06));  // inclusive

  // The age counts from the first transmission, not from a resend.
  InputDeliverySender resent = senderWith(1, 0);
  resent.retransmit(0.05, true);
  EXPECT_TRUE(resent.needsFallback(0.06));
}

TEST(InputDeliverySender, RetransmitsDueEntriesInOrder) {
  InputDeliverySender sender;
  for (double now : {0.0, 0.005, 0.01}) sender.enqueue(heartbeat(1), kEpoch, now);
  sender.enqueue(heartbeat(1), kEpoch, 0.0);

  std::vector<Bytes> due = sender.retransmit(0.02, false);  // exactly 0.02 after packets 1 and 4
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(deliveryOf(due[0]), 1u);
  EXPECT_EQ(deliveryOf(due[1]), 4u);
  EXPECT_EQ(due[0], sender.pending().at(1).data);
  EXPECT_EQ(sender.pending().at(1).lastSent, 0.02);
  EXPECT_EQ(sender.pending().at(1).firstSent, 0.0);
  EXPECT_EQ(sender.pending().at(2).lastSent, 0.005);

  due = sender.retransmit(0.021, true);
  ASSERT_EQ(due.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(deliveryOf(due[i]), i + 1);
  for (const auto& [delivery, entry] : sender.pending()) EXPECT_EQ(entry.lastSent, 0.021);
  EXPECT_EQ(sender.pending().size(), 4u);  // nothing removed
  EXPECT_TRUE(sender.retransmit(0.03, false).empty());
}

TEST(InputDeliverySender, NextActionDeadline) {
  EXPECT_EQ(InputDeliverySender().nextActionDeadline(true), std::nullopt);
  EXPECT_EQ(InputDeliverySender().nextActionDeadline(false), std::nullopt);

  InputDeliverySender sender = senderWith(1, 10.0);
  EXPECT_EQ(sender.nextActionDeadline(true), 10.0 + 0.02);
  EXPECT_EQ(sender.nextActionDeadline(false), 10.0 + 1.0);
  sender.retransmit(10.05, false);
  EXPECT_EQ(sender.nextActionDeadline(true), 10.0 + 0.06);  // the fall-back comes before the next resend
  EXPECT_EQ(sender.nextActionDeadline(false), 10.0 + 1.0);

  // The earliest entry decides.
  sender.enqueue(heartbeat(2), kEpoch, 10.01);
  EXPECT_EQ(sender.nextActionDeadline(true), 10.01 + 0.02);

  // With 64 pending the fall-back is due at once: the earliest first send.
  InputDeliverySender crowded = senderWith(63, 3.0);
  crowded.enqueue(heartbeat(64), kEpoch, 2.5);
  EXPECT_EQ(crowded.nextActionDeadline(true), 2.5);
  EXPECT_EQ(crowded.nextActionDeadline(false), 2.5 + 1.0);
}

TEST(InputDeliverySender, TimerDrivenByItsDeadlinesResendsThenFallsBack) {
  // A datagram-route timer that fires exactly at each reported deadline:
  // resends 20 ms apart, then the fall-back at 60 ms. 4.07 is a start where
  // (t + 0.02) - t < 0.02 in binary64, so a due test by difference would
  // find nothing due at the deadline it reported.
  for (double start : {0.0, 4.07, 1234.5678}) {
    SCOPED_TRACE(start);
    InputDeliverySender sender = senderWith(1, start);
    std::vector<double> resends;
    bool fellBack = false;
    for (int step = 0; step < 10 && !fellBack; ++step) {
      const double now = *sender.nextActionDeadline(true);
      if (sender.needsFallback(now)) {
        fellBack = true;
        EXPECT_EQ(now, start + 0.06);
        break;
      }
      const std::vector<Bytes> due = sender.retransmit(now, false);
      ASSERT_EQ(due.size(), 1u) << "nothing due at the reported deadline " << now;
      resends.push_back(now);
    }
    EXPECT_TRUE(fellBack);
    // Two resends; a third only where start + 0.02 + 0.02 + 0.02 rounds
    // below start + 0.06.
    ASSERT_GE(resends.size(), 2u);
    ASSERT_LE(resends.size(), 3u);
    EXPECT_EQ(resends[0], start + 0.02);
    EXPECT_EQ(resends[1], start + 0.02 + 0.02);
    for (double at : resends) EXPECT_LT(at, start + 0.06);
  }
}

}  // namespace
}  // namespace quandrel
