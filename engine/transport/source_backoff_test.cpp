#include "engine/transport/source_backoff.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quandrel {
namespace {

const IPv4Address kFlooder{{10, 0, 0, 5}};
const IPv4Address kOther{{10, 0, 0, 6}};

TEST(SourceBackoffTest, EachStrikeDoublesTheRefusalFromOneSecondToThirty) {
  SourceBackoff backoff;
  const std::vector<std::pair<int, double>> table = {{1, 1},  {2, 2},  {3, 4},  {4, 8},
                                                     {5, 16}, {6, 30}, {7, 30}, {40, 30}};
  for (const auto& [strikes, delay] : table) EXPECT_DOUBLE_EQ(backoff.delayAfter(strikes), delay) << strikes;

  double now = 100;
  for (const auto& [strikes, delay] : std::vector<std::pair<int, double>>(table.begin(), table.end() - 1)) {
    backoff.strike(kFlooder, now);
    EXPECT_TRUE(backoff.refuses(kFlooder, now + delay - 0.01)) << strikes;
    EXPECT_FALSE(backoff.refuses(kFlooder, now + delay + 0.01)) << strikes;
    EXPECT_FALSE(backoff.refuses(kOther, now)) << strikes;
    // Asked again a little after each refusal ends, as a retrying peer does.
    now += delay + 0.5;
  }
  // A strike while refused never shortens the refusal.
  backoff.strike(kFlooder, now);
  backoff.strike(kFlooder, now + 1);
  EXPECT_TRUE(backoff.refuses(kFlooder, now + 30.5));
}

TEST(SourceBackoffTest, AQuietMinuteOrAFinishedHandshakeStartsAfresh) {
  SourceBackoff backoff;
  for (int i = 0; i < 5; ++i) backoff.strike(kFlooder, 10);  // refused for 16 s
  // Sixty seconds after its last strike the address is forgotten.
  EXPECT_TRUE(backoff.refuses(kFlooder, 25.9));
  backoff.strike(kOther, 69.9);
  EXPECT_EQ(backoff.size(), 2u);
  backoff.strike(kOther, 70);
  EXPECT_EQ(backoff.size(), 1u);
  backoff.strike(kFlooder, 70);
  EXPECT_TRUE(backoff.refuses(kFlooder, 70.99));
  EXPECT_FALSE(backoff.refuses(kFlooder, 71.01));

  // Finishing a handshake forgives at once.
  for (int i = 0; i < 4; ++i) backoff.strike(kOther, 80);
  EXPECT_TRUE(backoff.refuses(kOther, 81));
  backoff.forgive(kOther);
  EXPECT_FALSE(backoff.refuses(kOther, 81));
  backoff.strike(kOther, 82);
  EXPECT_FALSE(backoff.refuses(kOther, 83.01));
}

TEST(SourceBackoffTest, RemembersAtMostItsCapacityDroppingTheStalest) {
  SourceBackoff backoff(SourceBackoff::Settings{.capacity = 4});
  for (std::uint8_t i = 0; i < 6; ++i) backoff.strike(IPv4Address{{10, 0, 1, i}}, 100 + i * 0.1);
  EXPECT_EQ(backoff.size(), 4u);
  EXPECT_FALSE(backoff.refuses(IPv4Address{{10, 0, 1, 0}}, 100.6));
  EXPECT_FALSE(backoff.refuses(IPv4Address{{10, 0, 1, 1}}, 100.6));
  for (std::uint8_t i = 2; i < 6; ++i) EXPECT_TRUE(backoff.refuses(IPv4Address{{10, 0, 1, i}}, 100.6)) << int(i);

  // A table of many thousand flooding addresses stays at the default bound.
  SourceBackoff bounded;
  for (int i = 0; i < 5000; ++i) {
    const IPv4Address source{{10, 1, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)}};
    bounded.strike(source, i * 0.001);
  }
  EXPECT_EQ(bounded.size(), SourceBackoff::Settings{}.capacity);
}

}  // namespace
}  // namespace quandrel
