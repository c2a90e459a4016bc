#include "engine/input/ordered_native_input.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {
namespace {

const Uuid kLease = Uuid::random();

InputPacket keyDown(std::uint16_t key) {
  InputPacket packet(NativeInputCodec::kKeyDown);
  packet.key = key;
  return packet;
}

TEST(OrderedNativeInput, NumbersEachMessageFromOneAndStampsTheLease) {
  std::uint64_t counter = 0;
  auto heartbeat = OrderedNativeInput::message("controlHeartbeat", std::nullopt, kLease, counter);
  auto input = OrderedNativeInput::message("controlInput", keyDown(4), kLease, counter);
  auto deactivate = OrderedNativeInput::message("controlDeactivate", std::nullopt, kLease, counter);
  ASSERT_TRUE(heartbeat && input && deactivate);
  EXPECT_EQ(heartbeat->sequence, 1u);
  EXPECT_EQ(input->sequence, 2u);
  EXPECT_EQ(deactivate->sequence, 3u);
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(input->kind, "controlInput");
  EXPECT_EQ(input->version, 1);
  EXPECT_EQ(input->lease, kLease);
  EXPECT_EQ(input->input, keyDown(4));
  EXPECT_FALSE(input->epoch);
  EXPECT_FALSE(heartbeat->input);
}

TEST(OrderedNativeInput, RefusesMismatchedKindsAndPacketsWithoutMovingTheCounter) {
  struct Case {
    const char* name;
    std::string kind;
    std::optional<InputPacket> packet;
  };
  const Case cases[] = {
      {"heartbeat with packet", "controlHeartbeat", keyDown(4)},
      {"deactivate with packet", "controlDeactivate", keyDown(4)},
      {"input without packet", "controlInput", std::nullopt},
      {"input with invalid packet", "controlInput", keyDown(300)},
      {"other kind", "controlEnd", std::nullopt},
      {"unknown kind", "nonsense", std::nullopt},
  };
  for (const auto& c : cases) {
    std::uint64_t counter = 7;
    EXPECT_FALSE(OrderedNativeInput::message(c.kind, c.packet, kLease, counter)) << c.name;
    EXPECT_EQ(counter, 7u) << c.name;
  }
}

TEST(OrderedNativeInput, AnExhaustedCounterAnswersNothingForEveryKind) {
  for (const auto* kind : {"controlHeartbeat", "controlDeactivate"}) {
    std::uint64_t counter = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(OrderedNativeInput::message(kind, std::nullopt, kLease, counter)) << kind;
    EXPECT_EQ(counter, std::numeric_limits<std::uint64_t>::max());
  }
  std::uint64_t counter = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(OrderedNativeInput::message("controlInput", keyDown(4), kLease, counter));
}

}  // namespace
}  // namespace quandrel
