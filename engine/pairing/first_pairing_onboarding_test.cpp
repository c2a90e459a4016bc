#include "engine/pairing/first_pairing_onboarding.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

const Uuid kNear = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
const Uuid kOther = *Uuid::fromString("22222222-3333-4444-8555-666666666666");

TEST(FirstPairingOnboarding, TheOfferIsClaimedOnceAndOnlyWhenReady) {
  struct Case {
    const char* name;
    bool ready, foreground, pending;
  };
  const Case refusals[] = {
      {"permissions missing", false, true, false},
      {"program in the background", true, false, false},
      {"a permission request pending", true, true, true},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    FirstPairingOnboarding onboarding;
    EXPECT_FALSE(onboarding.claim(c.ready, c.foreground, c.pending));
    EXPECT_FALSE(onboarding.handled()) << "a refusal leaves the offer for a later check";
    EXPECT_TRUE(onboarding.claim(true, true, false));
  }
  FirstPairingOnboarding onboarding;
  EXPECT_TRUE(onboarding.claim(true, true, false));
  EXPECT_TRUE(onboarding.handled());
  EXPECT_FALSE(onboarding.claim(true, true, false));

  FirstPairingOnboarding paired(true);
  EXPECT_FALSE(paired.claim(true, true, false)) << "a device already paired is never offered it";
  FirstPairingOnboarding dismissed;
  dismissed.dismiss();
  EXPECT_FALSE(dismissed.claim(true, true, false));
}

TEST(FirstPairingOnboarding, CodeShowsOnceAnUnpairedDeviceIsNearbyAndThenStays) {
  EXPECT_FALSE(FirstPairingOnboarding::showsCode(false, {}, {}));
  EXPECT_FALSE(FirstPairingOnboarding::showsCode(false, {kNear}, {kNear}));
  EXPECT_TRUE(FirstPairingOnboarding::showsCode(false, {kNear, kOther}, {kNear}));
  EXPECT_TRUE(FirstPairingOnboarding::showsCode(true, {}, {}));
}

TEST(FirstPairingOnboarding, ClickingARowChoosesItAndClickingItAgainClearsTheChoice) {
  EXPECT_EQ(FirstPairingOnboarding::selectedPeer(std::nullopt, kNear), kNear);
  EXPECT_EQ(FirstPairingOnboarding::selectedPeer(kNear, kNear), std::nullopt);
  EXPECT_EQ(FirstPairingOnboarding::selectedPeer(kNear, kOther), kOther);
}

TEST(FirstPairingOnboarding, PinEntryFollowsTheChoiceOrTheTypedAddress) {
  struct Case {
    const char* name;
    std::optional<Uuid> selected;
    std::vector<Uuid> nearby;
    bool usingAddress;
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing chosen", std::nullopt, {kNear}, false, "", false},
      {"a nearby device chosen", kNear, {kNear}, false, "", true},
      {"the chosen device vanished", kNear, {kOther}, false, "", false},
      {"a private address", std::nullopt, {}, true, "192.168.1.20", true},
      {"a link-local address, trimmed", std::nullopt, {}, true, " 169.254.3.4\n", true},
      {"the address decides, not the choice", kNear, {kNear}, true, "8.8.8.8", false},
      {"three parts", std::nullopt, {}, true, "192.168.1", false},
      {"a leading zero", std::nullopt, {}, true, "010.0.0.1", false},
      {"a public address", std::nullopt, {}, true, "203.0.113.7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstPairingOnboarding::canEnterPIN(c.selected, c.nearby, c.usingAddress, c.address), c.allowed);
  }
}

TEST(FirstPairingOnboarding, NearbyListGrowsToThreeRowsThenScrolls) {
  const std::pair<int, double> cases[] = {{-1, 44}, {0, 44}, {1, 68}, {2, 142}, {3, 216}, {7, 216}};
  for (const auto& [rows, height] : cases) EXPECT_EQ(FirstPairingOnboarding::nearbyListHeight(rows), height) << rows;
}

}  // namespace
}  // namespace quandrel
