// Source key repeat: which key downs pass, which key repeats, when, and
// with which modifiers.

#include "engine/pointer/source_key_repeat.h"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace {

constexpr std::uint16_t kA = 0, kB = 11, kShift = 56;
constexpr std::uint64_t kShiftFlag = 0x20000;

InputPacket keyPacket(std::uint32_t type, std::uint16_t code, std::uint64_t flags = 0, bool repeat = false) {
  InputPacket p(type);
  p.key = code;
  p.flags = flags;
  p.repeatKey = repeat;
  return p;
}
InputPacket down(std::uint16_t code, std::uint64_t flags = 0) { return keyPacket(10, code, flags); }
InputPacket up(std::uint16_t code) { return keyPacket(11, code); }
InputPacket flags(std::uint64_t flags) { return keyPacket(12, kShift, flags); }

TEST(SourceKeyRepeat, WithTheDefaultsRepeatsAfterTheInitialDelayThenEveryTenthSecond) {
  auto repeat = SourceKeyRepeat::fromTicks(std::nullopt, std::nullopt);
  ASSERT_TRUE(repeat.accept(down(kA), 100));
  const double first = 100 + 25.0 / 60;
  EXPECT_EQ(repeat.next(first - 0.001), std::nullopt);
  EXPECT_DOUBLE_EQ(*repeat.deadline, first);
  auto r = repeat.next(first);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->repeatKey);
  EXPECT_EQ(r->key, kA);
  EXPECT_DOUBLE_EQ(*repeat.deadline, first + 0.1);
  EXPECT_EQ(repeat.next(first + 0.05), std::nullopt);
  EXPECT_TRUE(repeat.next(first + 0.1));
}

TEST(SourceKeyRepeat, RefusesSystemRepeatsAndKeysAlreadyHeld) {
  SourceKeyRepeat repeat;
  EXPECT_FALSE(repeat.accept(keyPacket(10, kA, 0, true), 0));
  EXPECT_TRUE(repeat.held.empty());
  EXPECT_TRUE(repeat.accept(down(kA), 0));
  EXPECT_FALSE(repeat.accept(down(kA), 0.5));
  EXPECT_DOUBLE_EQ(*repeat.deadline, 25.0 / 60);  // the refused press did not re-arm
  EXPECT_TRUE(repeat.accept(InputPacket(5), 0));  // other events always pass
}

TEST(SourceKeyRepeat, RepeatsTheNewestKeyWithTheCurrentModifiers) {
  SourceKeyRepeat repeat;
  repeat.accept(down(kShift, kShiftFlag), 0);
  EXPECT_FALSE(repeat.packet);
  EXPECT_FALSE(repeat.deadline);
  repeat.accept(down(kA, kShiftFlag), 0);
  EXPECT_EQ(repeat.next(1)->flags, kShiftFlag);
  repeat.accept(up(kShift), 1.05);
  repeat.accept(flags(0), 1.05);
  EXPECT_EQ(repeat.next(2)->flags, 0u);

  repeat.accept(down(kB), 2);  // A still held, B takes over
  EXPECT_EQ(repeat.next(3)->key, kB);
  repeat.accept(up(kA), 3);
  EXPECT_EQ(repeat.next(4)->key, kB);
  repeat.accept(up(kB), 4);
  EXPECT_EQ(repeat.next(5), std::nullopt);
  EXPECT_FALSE(repeat.deadline);
}

TEST(SourceKeyRepeat, UnusableSettingsDisarmAndTheRateHasAFloor) {
  struct Case {
    const char* name;
    std::optional<double> initial, rate;
    std::optional<double> firstDeadline;
    double period;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {"rate 0 disarms", 25, 0, std::nullopt, 0},
      {"rate 0.1 ticks repeats every 1/120 s", 25, 0.1, 25.0 / 60, 1.0 / 120},
      {"initial 3600 ticks (60 s) disarms", 3600, 6, std::nullopt, 0},
      {"initial just under 60 s arms", 3599, 6, 3599.0 / 60, 0.1},
      {"negative initial disarms", -1, 6, std::nullopt, 0},
      {"infinite rate disarms", 25, inf, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto repeat = SourceKeyRepeat::fromTicks(c.initial, c.rate);
    EXPECT_TRUE(repeat.accept(down(kA), 0)) << c.name;
    EXPECT_TRUE(repeat.packet) << c.name;
    EXPECT_EQ(repeat.deadline, c.firstDeadline) << c.name;
    if (!c.firstDeadline) continue;
    ASSERT_TRUE(repeat.next(*c.firstDeadline)) << c.name;
    EXPECT_NEAR(*repeat.deadline - *c.firstDeadline, c.period, 1e-9) << c.name;
  }
}

TEST(SourceKeyRepeat, MillisecondTimingAndResetReturnToIdle) {
  auto repeat = SourceKeyRepeat::fromMilliseconds(660, 40);
  repeat.accept(down(kA), 0);
  EXPECT_DOUBLE_EQ(*repeat.deadline, 0.66);
  repeat.next(0.66);
  EXPECT_DOUBLE_EQ(*repeat.deadline, 0.70);
  repeat.reset();
  EXPECT_TRUE(repeat.held.empty());
  EXPECT_EQ(repeat.next(10), std::nullopt);
  EXPECT_TRUE(repeat.accept(down(kA), 10));  // no longer counted as held
}

}  // namespace
}  // namespace quandrel
