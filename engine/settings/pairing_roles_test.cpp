#include "engine/settings/pairing_roles.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(PairingRoles, CompatibilityOverAllPairs) {
  using R = PairingRole;
  const std::optional<R> roles[] = {std::nullopt, R::primary, R::secondary, R::equal};
  for (const auto& local : roles) {
    for (const auto& remote : roles) {
      const bool expected = !local || !remote || (local == R::primary && remote == R::secondary) ||
                            (local == R::secondary && remote == R::primary) ||
                            (local == R::equal && remote == R::equal);
      EXPECT_EQ(compatible(local, remote), expected);
    }
  }
  EXPECT_FALSE(compatible(R::primary, R::primary));
  EXPECT_FALSE(compatible(R::equal, R::secondary));
}

TEST(PairingRoles, InitialPreferencesDifferOnlyInInputAndRole) {
  PeerPreferences primary = initialPreferences(PairingRole::primary);
  PeerPreferences secondary = initialPreferences(PairingRole::secondary);
  PeerPreferences equal = initialPreferences(PairingRole::equal);
  EXPECT_FALSE(primary.receiveInput);
  EXPECT_TRUE(secondary.receiveInput);
  EXPECT_TRUE(equal.receiveInput);
  EXPECT_EQ(secondary.placement, DevicePlacement::right);
  primary.receiveInput = true;
  primary.pairingRole = PairingRole::secondary;
  EXPECT_EQ(primary, secondary);
  equal.pairingRole = PairingRole::secondary;
  EXPECT_EQ(equal, secondary);
  secondary.pairingRole.reset();
  EXPECT_EQ(secondary, PeerPreferences::defaults());
}

}  // namespace
}  // namespace quandrel
