#include "engine/wire/input_delivery_receiver.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/error.h"
#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

BinaryInput::Envelope numbered(std::uint64_t delivery, std::uint64_t tag) {
  return {kEpoch, delivery, heartbeat(tag)};
}

BinaryInput::Envelope numbered(std::uint64_t delivery) { return numbered(delivery, delivery); }

std::vector<std::uint64_t> tags(const std::vector<WireMessage>& messages) {
  std::vector<std::uint64_t> out;
  for (const WireMessage& m : messages) out.push_back(*m.sequence);
  return out;
}

using Tags = std::vector<std::uint64_t>;

TEST(InputDeliveryReceiver, ReleasesInOrderOnceEach) {
  InputDeliveryReceiver receiver;
  EXPECT_EQ(tags(receiver.accept(numbered(3))), Tags{});
  EXPECT_EQ(receiver.last(), 0u);
  EXPECT_EQ(tags(receiver.accept(numbered(1))), Tags{1});
  EXPECT_EQ(tags(receiver.accept(numbered(2))), (Tags{2, 3}));
  EXPECT_EQ(receiver.last(), 3u);
  EXPECT_TRUE(receiver.waiting().empty());

  // Duplicates and old numbers release nothing; the caller acknowledges
  // last() again.
  EXPECT_EQ(tags(receiver.accept(numbered(2))), Tags{});
  EXPECT_EQ(tags(receiver.accept(numbered(3))), Tags{});
  EXPECT_EQ(receiver.last(), 3u);
}

TEST(InputDeliveryReceiver, KeepsTheFirstCopyOfAWaitingNumber) {
  InputDeliveryReceiver receiver;
  receiver.accept(numbered(2, 200));
  receiver.accept(numbered(2, 201));
  EXPECT_EQ(receiver.waiting().size(), 1u);
  EXPECT_EQ(tags(receiver.accept(numbered(1, 100))), (Tags{100, 200}));
}

TEST(InputDeliveryReceiver, WindowOf128AboveLast) {
  InputDeliveryReceiver receiver;
  expectError(BinaryInputError::overflow, [&] { receiver.accept(numbered(129)); });
  EXPECT_TRUE(receiver.waiting().empty());
  EXPECT_EQ(tags(receiver.accept(numbered(128))), Tags{});
  EXPECT_EQ(receiver.waiting().size(), 1u);

  // The window moves with last().
  for (std::uint64_t n = 1; n <= 5; ++n) receiver.accept(numbered(n));
  EXPECT_EQ(receiver.last(), 5u);
  EXPECT_NO_THROW(receiver.accept(numbered(133)));
  expectError(BinaryInputError::overflow, [&] { receiver.accept(numbered(134)); });
  expectError(BinaryInputError::overflow, [&] { receiver.accept(numbered(std::numeric_limits<std::uint64_t>::max())); });
  EXPECT_EQ(receiver.last(), 5u);
  EXPECT_EQ(receiver.waiting().size(), 2u);
}

TEST(InputDeliveryReceiver, AFullWindowInReverseReleasesEverythingInOrder) {
  InputDeliveryReceiver receiver;
  for (std::uint64_t n = 128; n >= 2; --n) EXPECT_TRUE(receiver.accept(numbered(n)).empty());
  EXPECT_EQ(receiver.waiting().size(), 127u);
  const Tags released = tags(receiver.accept(numbered(1)));
  ASSERT_EQ(released.size(), 128u);
  for (std::uint64_t i = 0; i < 128; ++i) EXPECT_EQ(released[i], i + 1);
  EXPECT_EQ(receiver.last(), 128u);
  EXPECT_TRUE(receiver.waiting().empty());
}

TEST(InputDeliveryReceiver, AcknowledgementEnvelopeIsMalformedAndChangesNothing) {
  InputDeliveryReceiver receiver;
  receiver.accept(numbered(2));
  expectError(BinaryInputError::malformed, [&] { receiver.accept({kEpoch, 1, std::nullopt}); });
  EXPECT_EQ(receiver.last(), 0u);
  EXPECT_EQ(receiver.waiting().size(), 1u);
}

TEST(InputDeliveryReceiver, ReleasesDecodedMessagesUnchanged) {
  // Numbered by a sender, carried as packets, released by the receiver.
  WireMessage input(WireCommand::controlInput, kEpoch, 77, InputPacket(5), kLease);
  input.inputTiming = true;
  const BinaryInput::Envelope decoded = BinaryInput::decode(BinaryInput::encode({kEpoch, 1, input}));
  InputDeliveryReceiver receiver;
  const std::vector<WireMessage> released = receiver.accept(decoded);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], input);
}

}  // namespace
}  // namespace quandrel
