#include "engine/wire/input_motion_burst.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

WireMessage motion(std::uint64_t sequence) {
  InputPacket move(5);
  move.x = 100;
  move.y = 200;
  move.pointerDeltaX = 1;
  move.pointerDeltaY = -1;
  return WireMessage(WireCommand::controlInput, kEpoch, sequence, move, kLease);
}

TEST(InputMotionBurstTest, EligibleOnlyForPlainValidMouseMoves) {
  EXPECT_TRUE(InputMotionBurst::eligible(motion(1)));
  struct Case {
    const char* what;
    std::function<void(WireMessage&)> change;
    bool eligible;
  };
  const Case cases[] = {
      {"inputTiming false", [](WireMessage& m) { m.inputTiming = false; }, true},
      {"other kind", [](WireMessage& m) { m.kind = "controlHeartbeat"; }, false},
      {"entry", [](WireMessage& m) { m.entry = Uuid::random(); }, false},
      {"inputTiming true", [](WireMessage& m) { m.inputTiming = true; }, false},
      {"keyboard layout", [](WireMessage& m) { m.keyboardLayoutID = "com.apple.keylayout.US"; }, false},
      {"no epoch", [](WireMessage& m) { m.epoch.reset(); }, false},
      {"no lease", [](WireMessage& m) { m.lease.reset(); }, false},
      {"no sequence", [](WireMessage& m) { m.sequence.reset(); }, false},
      {"no input", [](WireMessage& m) { m.input.reset(); }, false},
      {"drag", [](WireMessage& m) { m.input->type = 6; }, false},
      {"invalid packet", [](WireMessage& m) { m.input->x = 200000; }, false},
      {"one delta only", [](WireMessage& m) { m.input->pointerDeltaY.reset(); }, false},
  };
  for (const auto& c : cases) {
    WireMessage m = motion(1);
    c.change(m);
    EXPECT_EQ(InputMotionBurst::eligible(m), c.eligible) << c.what;
  }
}

TEST(InputMotionBurstTest, CompatibleOnlyForConsecutiveMovesOfOneRoute) {
  EXPECT_TRUE(InputMotionBurst::compatible(motion(7), motion(8)));
  EXPECT_FALSE(InputMotionBurst::compatible(motion(8), motion(7)));
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), motion(7)));
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), motion(9)));
  const auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(InputMotionBurst::compatible(motion(max), motion(0))) << "no wrap-around";
  EXPECT_TRUE(InputMotionBurst::compatible(motion(max - 1), motion(max)));

  WireMessage otherEpoch = motion(8);
  otherEpoch.epoch = Uuid::random();
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), otherEpoch));
  WireMessage otherLease = motion(8);
  otherLease.lease = Uuid::random();
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), otherLease));
  WireMessage otherFlags = motion(8);
  otherFlags.input->flags = 1u << 17;
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), otherFlags));
  WireMessage timed = motion(8);
  timed.inputTiming = true;
  EXPECT_FALSE(InputMotionBurst::compatible(motion(7), timed));
  EXPECT_FALSE(InputMotionBurst::compatible(timed, motion(9)));
}

}  // namespace
}  // namespace quandrel
