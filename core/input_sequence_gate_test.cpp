#include "core/input_sequence_gate.h"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace {

const Uuid kEpoch = *Uuid::fromString("33333333-3333-4333-8333-333333333333");
const Uuid kOtherEpoch = *Uuid::fromString("44444444-4444-4444-8444-444444444444");

TEST(InputSequenceGate, AdmitsOnlyTheNextNumberOfItsEpoch) {
  InputSequenceGate gate(kEpoch);
  EXPECT_EQ(gate.lastSequence(), 0u);
  EXPECT_FALSE(gate.accept(kEpoch, 0));
  EXPECT_FALSE(gate.accept(kEpoch, 2));
  EXPECT_FALSE(gate.accept(kOtherEpoch, 1));
  EXPECT_TRUE(gate.accept(kEpoch, 1));
  EXPECT_FALSE(gate.accept(kEpoch, 1));
  EXPECT_TRUE(gate.accept(kEpoch, 2));
  EXPECT_EQ(gate.lastSequence(), 2u);
  EXPECT_EQ(gate.epoch(), kEpoch);
}

TEST(InputSequenceGate, AdmitsNothingAfterTheLargestNumber) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  InputSequenceGate gate(kEpoch, kMax - 1);
  EXPECT_TRUE(gate.accept(kEpoch, kMax));
  EXPECT_FALSE(gate.accept(kEpoch, 0)) << "no wrap-around";
  EXPECT_FALSE(gate.accept(kEpoch, kMax));
  EXPECT_EQ(gate.lastSequence(), kMax);
}

}  // namespace
}  // namespace quandrel
