#include "powerprotocol/closed_lid_power_identity.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Identity = ClosedLidPowerIdentity;

TEST(ClosedLidPowerIdentity, ClientIdentifierIsTheServiceWithoutItsHelperSuffix) {
  EXPECT_EQ(Identity::service, "com.brightwerks.Quandrel.power");
  EXPECT_EQ(Identity::clientIdentifier(), "com.brightwerks.Quandrel");
}

TEST(ClosedLidPowerIdentity, InstalledProgramsKeepTheirNames) {
  EXPECT_TRUE(Identity::installedClient().is_absolute());
  EXPECT_EQ(Identity::installedClient().filename(), "quandrel");
  EXPECT_EQ(Identity::installedHelper().filename(), "quandrel-power-helper");
}

TEST(ClosedLidPowerIdentity, EachSideDemandsWhatTheOtherIs) {
  const auto client = Identity::installedClient();
  const PeerCredentials mainProgram{.euid = 1000, .executable = client};
  const PeerCredentials mainProgramAsRoot{.euid = 0, .executable = client};
  const PeerCredentials viewer{.euid = 1000, .executable = client.parent_path() / "quandrel-viewer"};
  const PeerCredentials rootHelper{.euid = 0, .executable = {}};
  const PeerCredentials userHelper{.euid = 1000, .executable = {}};
  const PeerCredentials unknown{};

  struct Case {
    std::string identifier;
    PeerCredentials peer;
    bool met;
  };
  const Case cases[] = {
      {Identity::clientIdentifier(), mainProgram, true},
      {Identity::clientIdentifier(), mainProgramAsRoot, false},
      {Identity::clientIdentifier(), viewer, false},
      {Identity::clientIdentifier(), unknown, false},
      {Identity::clientIdentifier(), {.euid = std::nullopt, .executable = client}, false},
      {std::string(Identity::service), rootHelper, true},
      {std::string(Identity::service), userHelper, false},
      {std::string(Identity::service), unknown, false},
      // Only the two identifiers above name a peer anybody can be.
      {"", mainProgram, false},
      {"", unknown, false},
      {"com.brightwerks.Quandrel.viewer", rootHelper, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Identity::requirement(c.identifier).isMetBy(c.peer), c.met)
        << "identifier \"" << c.identifier << "\", executable " << c.peer.executable
        << ", euid " << (c.peer.euid ? std::to_string(*c.peer.euid) : "unknown");
  }
}

TEST(PeerRequirement, AnEmptyRequirementIsMetByAnyone) {
  EXPECT_TRUE(PeerRequirement{}.isMetBy({}));
  EXPECT_TRUE(PeerRequirement{}.isMetBy({.euid = 0, .executable = "/bin/sh"}));
}

}  // namespace
}  // namespace quandrel
