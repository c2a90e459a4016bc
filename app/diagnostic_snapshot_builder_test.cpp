#include "app/diagnostic_snapshot_builder.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using F = DiagnosticFlag;

const Uuid kPeer = *Uuid::fromString("11111111-2222-3333-4444-555555555555");
const Uuid kOther = *Uuid::fromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

struct Fixture {
  WorkspaceState state;
  WorkspacePreferences preferences;
  std::optional<WorkspaceInstalledVersion> version;
  std::optional<ProximityDiagnosticSnapshot> proximity;

  DiagnosticSnapshot build(std::optional<Uuid> controlling = std::nullopt) const {
    DiagnosticSnapshotFacts facts{state, preferences, version};
    facts.controllingPeer = controlling;
    facts.proximity = proximity;
    return buildDiagnosticSnapshot(kPeer, facts);
  }
};

TEST(DiagnosticSnapshotBuilderTest, BuildNumber) {
  const std::pair<const char*, std::int64_t> cases[] = {{"140", 140}, {"1000000", 1'000'000}, {"1000001", 0},
                                                        {"14a", 0}};
  for (const auto& [build, reported] : cases) {
    Fixture f;
    f.version = WorkspaceInstalledVersion::make(std::string("1.4.0"), build);
    if (!f.version) continue;  // a build string the version record itself refuses
    EXPECT_EQ(f.build().build, reported) << build;
  }
  const Fixture unknown;
  EXPECT_EQ(unknown.build().build, 0);
}

TEST(DiagnosticSnapshotBuilderTest, ModeFollowsThePeersSettings) {
  Fixture f;
  EXPECT_EQ(f.build().mode, ScreenHandoffMode::off);  // nothing stored
  auto settings = PeerPreferences::defaults();
  settings.showScreenOnHandoff = true;
  f.preferences.set(settings, kPeer);
  EXPECT_EQ(f.build().mode, ScreenHandoffMode::on);
  settings.screenHandoffMode = ScreenHandoffMode::whenLidClosed;
  f.preferences.set(settings, kPeer);
  EXPECT_EQ(f.build().mode, ScreenHandoffMode::whenLidClosed);
}

TEST(DiagnosticSnapshotBuilderTest, FlagsHoldExactlyWhenTheirConditionDoes) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    std::set<F> added;
  };
  const auto base = [] {
    Fixture f;
    auto settings = PeerPreferences::defaults();
    settings.sendClipboard = false;
    settings.receiveClipboard = false;
    settings.receiveFiles = false;
    settings.sendFiles = false;
    f.preferences.set(settings, kPeer);
    return f;
  };
  const Case cases[] = {
      {"nothing", [](Fixture&) {}, {}},
      {"lanes", [](Fixture& f) {
         f.state.workspace.connected = {kPeer};
         f.state.view.connected = {kPeer};
         f.state.clipboard.connected = {kPeer};
         f.state.files.connected = {kPeer, kOther};
       }, {F::inputChannel, F::videoChannel, F::clipboardChannel, F::fileChannel}},
      {"other peer's lanes", [](Fixture& f) { f.state.workspace.connected = {kOther}; }, {}},
      {"permissions", [](Fixture& f) {
         f.state.pointer.inputReady = {kPeer};
         f.state.rules.sharingScreen = {kPeer};
         f.state.rules.receiving = {kPeer};
       }, {F::inputReady, F::screenPermission, F::inputPermission}},
      {"settings", [](Fixture& f) {
         auto settings = PeerPreferences::defaults();
         settings.sendFiles.reset();  // never set counts as on
         f.preferences.set(settings, kPeer);
         f.preferences.blockIncomingControl = true;
       }, {F::sendClipboard, F::receiveClipboard, F::sendFiles, F::receiveFiles, F::blockControl}},
      {"access record", [](Fixture& f) {
         WorkspaceAccess access(true, true);
         access.receivesClipboard = true;
         f.state.workspace.peerAccess.insert_or_assign(kPeer, access);
       }, {F::remoteAccessKnown, F::remoteScreenAllowed, F::remoteInputAllowed, F::remoteClipboardAllowed}},
      {"access record granting nothing", [](Fixture& f) {
         f.state.workspace.peerAccess.insert_or_assign(kPeer, WorkspaceAccess(false, false));
       }, {F::remoteAccessKnown}},
      {"lid closed", [](Fixture& f) {
         ScreenEnvironment environment;
         environment.lid = ScreenEnvironment::Lid::closed;
         f.state.presence.peerScreenEnvironment[kPeer] = environment;
       }, {F::remoteLidClosed}},
      {"lid open", [](Fixture& f) {
         ScreenEnvironment environment;
         environment.lid = ScreenEnvironment::Lid::open;
         f.state.presence.peerScreenEnvironment[kPeer] = environment;
       }, {}},
      {"nearby", [](Fixture& f) { f.proximity = ProximityDiagnosticSnapshot{.state = ProximityState::nearby}; },
       {F::proximityNearby}},
      {"away", [](Fixture& f) { f.proximity = ProximityDiagnosticSnapshot{.state = ProximityState::away}; },
       {F::proximityAway}},
      {"presence unknown", [](Fixture& f) { f.proximity = ProximityDiagnosticSnapshot{.estimate = ProximityState::nearby}; }, {}},
  };
  for (const auto& c : cases) {
    Fixture f = base();
    c.arrange(f);
    EXPECT_EQ(f.build().flags, c.added) << c.name;
  }
  Fixture f = base();
  EXPECT_EQ(f.build(kPeer).flags, std::set<F>{F::controllingPeer});
  EXPECT_TRUE(f.build(kOther).flags.empty());
}

TEST(DiagnosticSnapshotBuilderTest, CarriesTheSamplesItIsGiven) {
  Fixture f;
  EXPECT_FALSE(f.build().proximity);
  EXPECT_FALSE(f.build().environment);
  ProximityDiagnosticSnapshot sample;
  sample.state = ProximityState::away;
  sample.rssi = -81;
  f.proximity = sample;
  EXPECT_EQ(f.build().proximity, sample);
  EXPECT_TRUE(f.build().valid());
}

}  // namespace
}  // namespace quandrel
