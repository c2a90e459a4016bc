#include <gtest/gtest.h>

#include "platform/combined_power_assertions.h"
#include "platform/combined_screen_environment_source.h"
#include "platform/fake/fake_power_assertions.h"
#include "platform/fake/fake_screen_environment_source.h"

// Services made of one backend per system service: a piece that is missing
// or fails leaves the others working.

namespace quandrel::platform {
namespace {

// A piece that forwards to a fake the test keeps.
class Piece final : public PowerAssertions {
public:
  explicit Piece(FakePowerAssertions& fake) : fake_(fake) {}
  Held acquire(const std::string& reason) override { return fake_.acquire(reason); }
  void release() override { fake_.release(); }
  bool pulse() override { return fake_.pulse(); }
  Held held() const override { return fake_.held(); }

private:
  FakePowerAssertions& fake_;
};

class CombinedPowerAssertionsTest : public ::testing::Test {
protected:
  CombinedPowerAssertionsTest() {
    inhibitor_.setOffered({.systemIdle = true});
    screenSaver_.setOffered({.displayIdle = true});
  }
  std::unique_ptr<CombinedPowerAssertions> combined() {
    std::vector<std::unique_ptr<PowerAssertions>> pieces;
    pieces.push_back(std::make_unique<Piece>(inhibitor_));
    pieces.push_back(std::make_unique<Piece>(screenSaver_));
    return std::make_unique<CombinedPowerAssertions>(std::move(pieces));
  }

  FakePowerAssertions inhibitor_;
  FakePowerAssertions screenSaver_;
};

TEST_F(CombinedPowerAssertionsTest, HoldsWhatAnyPieceHoldsAndReleasesAllWhenDestroyed) {
  auto assertions = combined();
  const PowerAssertions::Held both{.systemIdle = true, .displayIdle = true};
  EXPECT_EQ(assertions->acquire("why"), both);
  EXPECT_EQ(assertions->held(), both);
  EXPECT_EQ(inhibitor_.reason(), "why");
  EXPECT_EQ(screenSaver_.reason(), "why");

  assertions.reset();
  EXPECT_FALSE(inhibitor_.held().any());
  EXPECT_FALSE(screenSaver_.held().any());
}

TEST_F(CombinedPowerAssertionsTest, AMissingPieceLeavesTheOtherHeld) {
  inhibitor_.setOffered({});
  auto assertions = combined();
  EXPECT_EQ(assertions->acquire("why"), (PowerAssertions::Held{.displayIdle = true}));
  screenSaver_.setOffered({});
  assertions->release();
  EXPECT_FALSE(assertions->acquire("why").any());
}

TEST_F(CombinedPowerAssertionsTest, APulseAsksEveryPieceAndSucceedsWhenAnyDeclared) {
  auto assertions = combined();
  inhibitor_.setPulseSucceeds(false);
  EXPECT_TRUE(assertions->pulse());
  screenSaver_.setPulseSucceeds(false);
  EXPECT_FALSE(assertions->pulse());
  inhibitor_.setPulseSucceeds(true);
  EXPECT_TRUE(assertions->pulse());
  EXPECT_EQ(inhibitor_.pulseCount(), 3);
  EXPECT_EQ(screenSaver_.pulseCount(), 3);
}

TEST(CombinedScreenEnvironmentSource, AFieldTakesTheFirstPartThatKnowsIt) {
  auto power = std::make_shared<FakeScreenEnvironmentSource>();
  auto displays = std::make_shared<FakeScreenEnvironmentSource>();
  ScreenEnvironmentReading fromPower;
  fromPower.lidPresent = true;
  fromPower.lidClosed = false;
  power->setReading(fromPower);
  ScreenEnvironmentReading fromDisplays;
  fromDisplays.lidClosed = true;  // a later part does not override
  fromDisplays.displays = std::vector<ScreenEnvironmentReading::Display>{{.builtIn = true}};
  fromDisplays.displaysAsleep = false;
  displays->setReading(fromDisplays);

  CombinedScreenEnvironmentSource source({power, displays});
  ScreenEnvironmentReading expected = fromPower;
  expected.displays = fromDisplays.displays;
  expected.displaysAsleep = false;
  EXPECT_EQ(source.read(), expected);
  EXPECT_EQ(CombinedScreenEnvironmentSource({}).read(), ScreenEnvironmentReading{});
}

TEST(CombinedScreenEnvironmentSource, WatchesThroughEveryPartThatCanAndFailsOnlyWhenNoneCan) {
  auto power = std::make_shared<FakeScreenEnvironmentSource>();
  auto displays = std::make_shared<FakeScreenEnvironmentSource>();
  CombinedScreenEnvironmentSource source({power, displays});
  int events = 0;

  displays->failWatches(PlatformError::unavailable("no display"));
  auto watch = source.watch([&] { ++events; });
  ASSERT_TRUE(watch.has_value());
  EXPECT_EQ(power->event(), 1);
  EXPECT_EQ(events, 1);
  watch->reset();
  EXPECT_EQ(power->event(), 0);

  power->failWatches(PlatformError::unavailable("no bus"));
  auto none = source.watch([] {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, PlatformError::Code::unavailable);
  EXPECT_NE(none.error().reason.find("no bus"), std::string::npos);
  EXPECT_NE(none.error().reason.find("no display"), std::string::npos);
}

}  // namespace
}  // namespace quandrel::platform
