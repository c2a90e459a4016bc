#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/proximity_measurement.h"
#include "app/workspace_pointer_test_support.h"
#include "app/workspace_presence_test_support.h"
#include "engine/presence/keep_awake_coordinator.h"
#include "engine/settings/workspace_preferences_store.h"

namespace quandrel::testing {
namespace {

using Lid = ScreenEnvironment::Lid;

class WorkspacePresenceTest : public ScriptedWorkspaceTest {
protected:
  WorkspacePresenceTest() { runStep_ = 0.05; }

  // A device whose presence services the test plays.
  WorkspaceDevice& addPresenceDevice(std::uint8_t address) {
    auto& device = addDevice(address);
    fakes_.push_back(std::make_shared<FakePresence>());
    device.presenceServices = fakes_.back()->factory();
    return device;
  }
  FakePresence& fake(std::size_t index) { return *fakes_.at(index); }
  std::size_t fakesCount() const { return fakes_.size(); }

  // The rules `device` keeps for `peer`, saved before it starts.
  static void rules(WorkspaceDevice& device, const Uuid& peer, const std::function<void(PeerPreferences&)>& edit) {
    WorkspacePreferencesStore store(device.stateFolder());
    WorkspacePreferences preferences;
    if (std::filesystem::exists(device.stateFolder() / WorkspacePreferencesStore::kFileName)) {
      preferences = store.load();
    }
    auto record = preferences.peers.contains(peer.toString()) ? preferences.preferences(peer) : PeerPreferences::defaults();
    edit(record);
    preferences.set(record, peer);
    store.save(preferences);
  }

  // Makes the preference file unwritable from now on.
  static void blockSaving(WorkspaceDevice& device) {
    const auto file = device.stateFolder() / WorkspacePreferencesStore::kFileName;
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "held");
  }

  void connectScripted(WorkspaceDevice& a, ScriptedPeer& s) {
    a.trust({s.asPeer("Sierra")});
    a.start();
    settle();
    s.pairWith(a);
    // Only a dials: it waits a moment first when its identity sorts higher.
    for (double waited = 0; waited < PeerTransport::kDialYield + 0.1; waited += 0.05) {
      run(0.05);
      if (a.state().workspace.connected.contains(s.id())) break;
    }
    run(0.15);
    ASSERT_TRUE(a.state().workspace.connected.contains(s.id()));
  }

  void connectModels(WorkspaceDevice& a, WorkspaceDevice& b) {
    a.trust({b.asPeer("Bravo")});
    b.trust({a.asPeer("Alpha")});
    a.start();
    b.start();
    settle();
    a.sees(b);
    b.sees(a);
    run(0.5);
    ASSERT_TRUE(a.state().workspace.connected.contains(b.id()));
    ASSERT_TRUE(b.state().workspace.connected.contains(a.id()));
  }

  static WireMessage keepAwakeRequest(std::optional<bool> keepAwake, std::optional<bool> forLid = std::nullopt,
                                      std::optional<Uuid> expected = std::nullopt) {
    WireMessage message(WireCommand::workspaceKeepAwake);
    message.transfer = Uuid::random();
    message.keepAwake = keepAwake;
    message.keepAwakeForLid = forLid;
    message.keepAwakeExpectedRevision = expected;
    return message;
  }

  static WireMessage acknowledgement(const KeepAwakeState& state, std::optional<Uuid> token,
                                     std::optional<bool> accepted) {
    WireMessage message(WireCommand::workspaceKeepAwakeACK);
    message.transfer = token;
    message.keepAwake = state.enabled();
    message.keepAwakeState = state;
    message.keepAwakeAccepted = accepted;
    return message;
  }

  static WireMessage environmentReport(const ScreenEnvironment& report, std::optional<std::int64_t> version = 1) {
    WireMessage message(WireCommand::workspaceScreenEnvironment);
    message.screenEnvironment = report;
    message.proximityVersion = version;
    return message;
  }

private:
  std::vector<std::shared_ptr<FakePresence>> fakes_;
};

// --- keep-awake ---

TEST_F(WorkspacePresenceTest, APeersWishBecomesTheKeptDevicesSettingAndAnEditTurnsItOff) {
  auto& a = addPresenceDevice(1);
  auto& b = addPresenceDevice(2);
  rules(b, a.id(), [](PeerPreferences& r) { r.receiveInput = true; });
  rules(a, b.id(), [](PeerPreferences& r) { r.keepAwake = true; });
  ASSERT_NO_FATAL_FAILURE(connectModels(a, b));
  run(0.5);
  EXPECT_TRUE(b.state().presence.keepAwakeEnabled) << "an unconfigured peer gets the wish as its own setting";
  EXPECT_TRUE(b.state().presence.keepAwakeActive);
  EXPECT_TRUE(fake(1).held);
  ASSERT_TRUE(b.model->preferences().localKeepAwake.has_value());
  EXPECT_TRUE(b.model->preferences().localKeepAwake->enabled());
  EXPECT_TRUE(a.model->feature<PresenceFeature>().remoteKeepsAwake(b.id()));
  EXPECT_TRUE(a.state().presence.awakeConfirmed.contains(b.id()));

  a.model->feature<PresenceFeature>().editRemoteKeepAwake(b.id(), false, true);
  run(0.5);
  EXPECT_FALSE(b.state().presence.keepAwakeEnabled);
  EXPECT_FALSE(fake(1).held) << "the assertion ends with its reason";
  EXPECT_FALSE(a.model->feature<PresenceFeature>().remoteKeepsAwake(b.id()));
  EXPECT_FALSE(a.state().presence.awakeConfirmed.contains(b.id()));
  EXPECT_FALSE(a.state().error.has_value());
}

// The peer's keep-awake state rides along on its metadata and update
// records and is taken from each of them; other records carrying it are
// not read for it.
TEST_F(WorkspacePresenceTest, APeersKeepAwakeStateIsTakenFromTheRecordsThatCarryIt) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  struct Case {
    WireCommand kind;
    bool taken;
  };
  const Case cases[] = {
      {WireCommand::workspaceDisplay, true},
      {WireCommand::workspaceUpdateMetadata, true},
      {WireCommand::workspaceUpdateStatus, true},
      {WireCommand::workspacePlacement, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const KeepAwakeState carried(true, Uuid::random(), true);
    WireMessage message(c.kind);
    message.keepAwakeState = carried;
    message.keepAwake = true;
    s.send(a.id(), message);
    run(0.1);
    const auto& states = a.state().presence.peerAwakeStates;
    EXPECT_EQ(states.contains(s.id()) && states.at(s.id()) == carried, c.taken);
  }
}

TEST_F(WorkspacePresenceTest, ATimedRequestLastsItsLifetimeAndEndsWithItsLink) {
  auto& b = addPresenceDevice(2);
  auto& s = addScripted(9);
  rules(b, s.id(), [](PeerPreferences& r) { r.receiveInput = true; });
  ASSERT_NO_FATAL_FAILURE(connectScripted(b, s));
  s.clear();
  const auto request = keepAwakeRequest(true);
  s.send(b.id(), request);
  run(0.2);
  EXPECT_TRUE(fake(0).held);
  const auto answers = s.received(WireCommand::workspaceKeepAwakeACK);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].transfer, request.transfer);
  EXPECT_EQ(answers[0].keepAwake, true);
  EXPECT_FALSE(answers[0].keepAwakeAccepted.has_value()) << "a timed request is not an edit";
  EXPECT_FALSE(b.model->preferences().localKeepAwake.has_value()) << "nothing is persisted";

  run(KeepAwakeCoordinator::kRequestLifetime - 1);
  EXPECT_TRUE(fake(0).held);
  run(2);
  EXPECT_FALSE(fake(0).held) << "a request that is not renewed lapses";

  s.send(b.id(), keepAwakeRequest(true));
  run(0.2);
  ASSERT_TRUE(fake(0).held);
  const Uuid peer = s.id();
  cut(s);  // `s` is gone from here on
  run(0.5);
  EXPECT_FALSE(b.state().workspace.connected.contains(peer));
  EXPECT_FALSE(fake(0).held) << "a vanished peer's request ends with its link";
}

TEST_F(WorkspacePresenceTest, RequestsOfAPeerThatMayNotControlChangeNothing) {
  auto& b = addPresenceDevice(2);
  auto& s = addScripted(9);
  rules(b, s.id(), [](PeerPreferences& r) { r.receiveInput = false; });
  ASSERT_NO_FATAL_FAILURE(connectScripted(b, s));
  const bool before = b.state().presence.keepAwakeEnabled;
  s.clear();
  s.send(b.id(), keepAwakeRequest(true));
  const auto edit = keepAwakeRequest(true, std::nullopt, Uuid::random());
  s.send(b.id(), edit);
  run(0.2);
  EXPECT_FALSE(fake(0).held);
  const auto answers = s.received(WireCommand::workspaceKeepAwakeACK);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].transfer, edit.transfer);
  EXPECT_EQ(answers[1].keepAwakeAccepted, false);
  EXPECT_EQ(b.state().presence.keepAwakeEnabled, before);
  EXPECT_FALSE(b.model->preferences().localKeepAwake.has_value());
}

TEST_F(WorkspacePresenceTest, StaleOrForeignAnswersLeaveAnEditPendingUntilItTimesOut) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  const KeepAwakeState known(false, Uuid::random(), true);
  s.send(a.id(), acknowledgement(known, std::nullopt, std::nullopt));
  run(0.1);
  ASSERT_EQ(a.state().presence.peerAwakeStates.at(s.id()), known);
  s.clear();

  a.model->feature<PresenceFeature>().editRemoteKeepAwake(s.id(), true, true);
  a.model->feature<PresenceFeature>().editRemoteKeepAwake(s.id(), false, true);
  run(0.1);
  const auto edits = s.received(WireCommand::workspaceKeepAwake);
  ASSERT_EQ(edits.size(), 1u) << "one edit per peer at a time";
  EXPECT_EQ(edits[0].keepAwakeExpectedRevision, known.revision());
  EXPECT_EQ(edits[0].keepAwake, true);
  EXPECT_TRUE(a.model->feature<PresenceFeature>().remoteKeepsAwake(s.id())) << "the toggle shows the pending value";

  // An answer to another token, and a state of another version.
  s.send(a.id(), acknowledgement(known, Uuid::random(), true));
  auto otherVersion = KeepAwakeState(true, Uuid::random(), true);
  otherVersion.version = 2;
  s.send(a.id(), acknowledgement(otherVersion, edits[0].transfer, true));
  run(0.1);
  EXPECT_TRUE(a.model->feature<PresenceFeature>().remoteKeepsAwake(s.id())) << "still pending";
  EXPECT_NE(a.state().presence.peerAwakeStates.at(s.id()).version, 2);

  run(PresenceFeature::kKeepAwakeEditTimeout);
  EXPECT_EQ(a.state().error, alert(PresenceAlert::keepAwakeNotChanged));
  EXPECT_FALSE(a.model->feature<PresenceFeature>().remoteKeepsAwake(s.id()));
  EXPECT_FALSE(a.model->preferences().preferences(s.id()).keepsAwake())
      << "the wish is reset to the peer's last known setting";
}

TEST_F(WorkspacePresenceTest, ARefusedEditShowsTheConflictAndMirrorsThePeersSetting) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  s.send(a.id(), acknowledgement(KeepAwakeState(false, Uuid::random(), true), std::nullopt, std::nullopt));
  run(0.1);
  s.clear();
  a.model->feature<PresenceFeature>().editRemoteKeepAwake(s.id(), true, true);
  run(0.1);
  const auto edits = s.received(WireCommand::workspaceKeepAwake);
  ASSERT_EQ(edits.size(), 1u);
  s.send(a.id(), acknowledgement(KeepAwakeState(false, Uuid::random(), true), edits[0].transfer, false));
  run(0.1);
  EXPECT_EQ(a.state().error, alert(PresenceAlert::keepAwakeNotChanged));
  EXPECT_FALSE(a.model->feature<PresenceFeature>().remoteKeepsAwake(s.id()));
  EXPECT_FALSE(a.model->preferences().preferences(s.id()).keepsAwake());
  a.model->feature<PresenceFeature>().editRemoteKeepAwake(s.id(), true, true);
  run(0.1);
  EXPECT_EQ(s.received(WireCommand::workspaceKeepAwake).size(), 2u) << "a resolved edit frees the peer";
}

TEST_F(WorkspacePresenceTest, AClosedLidClaimIsAcceptedOnlyFromAPeerThatMayControlAndView) {
  struct Case {
    const char* name;
    bool receiveInput;
    bool shareScreen;
    bool accepted;
  };
  for (const Case& c : {Case{"may control and view", true, true, true}, Case{"may not view", true, false, false},
                        Case{"may not control", false, true, false}}) {
    SCOPED_TRACE(c.name);
    auto& b = addPresenceDevice(static_cast<std::uint8_t>(fakesCount() + 1));
    auto& s = addScripted(static_cast<std::uint8_t>(100 + fakesCount()));
    rules(b, s.id(), [&](PeerPreferences& r) {
      r.receiveInput = c.receiveInput;
      r.shareScreen = c.shareScreen;
    });
    ASSERT_NO_FATAL_FAILURE(connectScripted(b, s));
    s.send(b.id(), keepAwakeRequest(true, true));
    run(0.1);
    EXPECT_EQ(b.model->feature<PresenceFeature>().automaticLidClaimPeers().contains(s.id()), c.accepted);
    EXPECT_EQ(b.model->preferences().closedLidAwakePeers.value_or(std::set<Uuid>{}).contains(s.id()), c.accepted);
    s.send(b.id(), keepAwakeRequest(true, false));
    run(0.1);
    EXPECT_TRUE(b.model->feature<PresenceFeature>().automaticLidClaimPeers().empty()) << "a withdrawn claim ends";
  }
}

// --- screen environment ---

TEST_F(WorkspacePresenceTest, AClosedLidReachesThePeerWithTheKeepAwakeFields) {
  auto& a = addPresenceDevice(1);
  auto& b = addPresenceDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectModels(a, b));
  run(0.2);
  ASSERT_TRUE(a.state().presence.peerScreenEnvironment.contains(b.id()));
  const auto open = a.state().presence.peerScreenEnvironment.at(b.id());
  EXPECT_EQ(open.lid, Lid::open);
  EXPECT_EQ(open.keepAwakeActive, false);
  EXPECT_FALSE(open.keepAwakePulseAgeMS.has_value()) << "no pulse age while keep-awake is not active";
  EXPECT_FALSE(open.keepAwakePulseIntervalMS.has_value());
  EXPECT_TRUE(a.state().proximity.capable.contains(b.id())) << "every report declares proximity support";

  // The maintenance tick reads again and finds the lid closed; a peer that
  // may view the screen keeps the closed machine awake.
  fake(1).environment.lid = Lid::closed;
  run(WorkspaceModel::kMaintenanceInterval + 0.2);
  const auto& closed = a.state().presence.peerScreenEnvironment.at(b.id());
  EXPECT_EQ(closed.lid, Lid::closed);
  EXPECT_EQ(closed.closedLidProtectionStatus, "unsupported");
  EXPECT_EQ(closed.keepAwakeActive, true);
  EXPECT_EQ(closed.keepAwakePulseIntervalMS, 1000);
  EXPECT_TRUE(closed.keepAwakePulseAgeMS.has_value());
  EXPECT_TRUE(fake(1).held);
}

TEST_F(WorkspacePresenceTest, ReportsOfAnotherVersionOrOutOfRangeAreIgnored) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  auto versionTwo = ScreenEnvironment(Lid::closed, true, 1);
  versionTwo.version = 2;
  auto tooManyDisplays = ScreenEnvironment(Lid::closed, true, ScreenEnvironment::kMaximumDisplayCount + 1);
  auto badInterval = ScreenEnvironment(Lid::closed, true, 1);
  badInterval.keepAwakePulseIntervalMS = 0;
  auto badStatus = ScreenEnvironment(Lid::closed, true, 1);
  badStatus.closedLidProtectionStatus = "sideways";
  for (const auto& report : {versionTwo, tooManyDisplays, badInterval, badStatus}) {
    s.send(a.id(), environmentReport(report));
  }
  run(0.1);
  EXPECT_FALSE(a.state().presence.peerScreenEnvironment.contains(s.id()));
  EXPECT_FALSE(a.state().proximity.capable.contains(s.id()));

  s.send(a.id(), environmentReport(ScreenEnvironment(Lid::closed, true, 1), std::nullopt));
  run(0.1);
  EXPECT_EQ(a.state().presence.peerScreenEnvironment.at(s.id()).lid, Lid::closed);
  EXPECT_FALSE(a.state().proximity.capable.contains(s.id())) << "a report without the proximity version";
}

TEST_F(WorkspacePresenceTest, WaitingRequestersShareReadingsAndEachGetsAnAnswer) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  auto& t = addScripted(10);
  a.trust({s.asPeer("Sierra"), t.asPeer("Tango")});
  a.start();
  settle();
  // One browse result at a time: each connects before the next is found.
  s.pairWith(a);
  run(PeerTransport::kDialYield + 0.5);
  t.pairWith(a);
  run(PeerTransport::kDialYield + 0.5);
  ASSERT_TRUE(a.state().workspace.connected.contains(s.id()));
  ASSERT_TRUE(a.state().workspace.connected.contains(t.id()));
  s.clear();
  t.clear();
  const int readsBefore = fake(0).reads;
  for (int i = 0; i < 4; ++i) {
    s.send(a.id(), WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
    t.send(a.id(), WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
  }
  run(0.2);
  // Requests that arrive together share a reading; later ones wait for the
  // one queued reading.
  EXPECT_LE(fake(0).reads - readsBefore, 3) << "readings are shared, not one per request";
  EXPECT_GE(s.received(WireCommand::workspaceScreenEnvironment).size(), 1u);
  EXPECT_GE(t.received(WireCommand::workspaceScreenEnvironment).size(), 1u);
}

TEST_F(WorkspacePresenceTest, AReadingDroppedByAStopDoesNotHoldUpLaterRequests) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  // Listening stops while the reading for the request is under way.
  fake(0).onRead = [&] { a.model->setListening(false); };
  s.send(a.id(), WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
  run(0.2);
  ASSERT_FALSE(a.state().workspace.listening);
  a.model->setListening(true);
  run(5);
  if (!a.state().workspace.connected.contains(s.id())) s.announce(a);
  run(PeerTransport::kDialYield + 0.5);
  ASSERT_TRUE(a.state().workspace.connected.contains(s.id()));
  s.clear();
  s.send(a.id(), WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
  run(0.2);
  EXPECT_EQ(s.received(WireCommand::workspaceScreenEnvironment).size(), 1u);
}

// --- proximity ---

class WorkspaceProximityTest : public WorkspacePresenceTest {
protected:
  // `a` watches `s`: its mode depends on distance and `s` declared support.
  void watch(WorkspaceDevice& a, ScriptedPeer& s) {
    rules(a, s.id(), [](PeerPreferences& r) { r.screenHandoffMode = ScreenHandoffMode::whenAway; });
    ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
    s.clear();
    s.send(a.id(), environmentReport(ScreenEnvironment(Lid::open, true, 1)));
    run(0.1);
    ASSERT_TRUE(a.state().proximity.requested.contains(s.id()));
  }

  static WireMessage advertisement(ProximityAdvertisement record) {
    WireMessage message(WireCommand::workspaceProximityAdvertisement);
    message.proximityAdvertisement = record;
    return message;
  }
};

// A peer that withdraws its screen from this device is no longer watched,
// and is watched again once it grants it, from its access record alone.
TEST_F(WorkspaceProximityTest, AChangedAccessRecordStartsOrEndsWatchingThePeer) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(watch(a, s));
  auto access = [&](bool screen) {
    WireMessage message(WireCommand::workspaceAccess);
    message.workspaceAccess = WorkspaceAccess(true, screen);
    s.send(a.id(), message);
    run(0.1);
  };
  access(true);
  s.clear();
  access(false);
  EXPECT_FALSE(a.state().proximity.requested.contains(s.id()));
  auto requests = s.received(WireCommand::workspaceProximityRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proximityEnabled, false);

  s.clear();
  access(true);
  EXPECT_TRUE(a.state().proximity.requested.contains(s.id()));
  requests = s.received(WireCommand::workspaceProximityRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proximityEnabled, true);
}

TEST_F(WorkspaceProximityTest, AnAdvertisementFailingItsRulesIsIgnored) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(watch(a, s));
  const auto requests = s.received(WireCommand::workspaceProximityRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proximityEnabled, true);

  auto versionTwo = ProximityAdvertisement(ProximityAdvertisement::Status::ready, Uuid::random(),
                                           BluetoothReadiness::ready);
  versionTwo.version = 2;
  for (const auto& record :
       {versionTwo, ProximityAdvertisement(ProximityAdvertisement::Status::ready, std::nullopt, BluetoothReadiness::ready)}) {
    s.send(a.id(), advertisement(record));
  }
  run(0.1);
  EXPECT_FALSE(a.state().proximity.peerAdvertisements.contains(s.id()));

  const ProximityAdvertisement ready(ProximityAdvertisement::Status::ready, Uuid::random(), BluetoothReadiness::ready);
  s.send(a.id(), advertisement(ready));
  run(0.1);
  EXPECT_EQ(a.state().proximity.peerAdvertisements.at(s.id()), ready);
  EXPECT_EQ(a.model->feature<ProximityFeature>().remoteBluetoothStatus(s.id()),
            RemoteBluetoothLine(BluetoothReadiness::ready));

  // Where the peer's Bluetooth asks its person to act, the line names the peer.
  const std::string name = a.model->displayName(s.id());
  const std::pair<BluetoothReadiness, RemoteBluetoothLine> lines[] = {
      {BluetoothReadiness::poweredOff, UserText(RemoteBluetoothStatus::poweredOff, {name})},
      {BluetoothReadiness::denied, UserText(RemoteBluetoothStatus::denied, {name})},
      {BluetoothReadiness::notDetermined, UserText(RemoteBluetoothStatus::notDetermined, {name})},
      {BluetoothReadiness::starting, BluetoothReadiness::starting},
  };
  for (const auto& [readiness, line] : lines) {
    s.send(a.id(),
           advertisement(ProximityAdvertisement(ProximityAdvertisement::Status::unavailable, std::nullopt, readiness)));
    run(0.1);
    EXPECT_EQ(a.model->feature<ProximityFeature>().remoteBluetoothStatus(s.id()), line);
  }
}

TEST_F(WorkspaceProximityTest, AnUnwatchedPeersAdvertisementAndABareRequestChangeNothing) {
  auto& a = addPresenceDevice(1);
  auto& s = addScripted(9);
  rules(a, s.id(), [](PeerPreferences& r) { r.receiveInput = false; });
  ASSERT_NO_FATAL_FAILURE(connectScripted(a, s));
  s.clear();
  s.send(a.id(), advertisement(ProximityAdvertisement(ProximityAdvertisement::Status::ready, Uuid::random(),
                                                      BluetoothReadiness::ready)));
  s.send(a.id(), WireMessage(WireCommand::workspaceProximityRequest));
  run(0.1);
  EXPECT_FALSE(a.state().proximity.peerAdvertisements.contains(s.id()));
  EXPECT_TRUE(s.received(WireCommand::workspaceProximityAdvertisement).empty());

  // A peer that may not control this device is answered with the placeholder.
  WireMessage enable(WireCommand::workspaceProximityRequest);
  enable.proximityEnabled = true;
  s.send(a.id(), enable);
  run(0.1);
  const auto answers = s.received(WireCommand::workspaceProximityAdvertisement);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].proximityAdvertisement->status, ProximityAdvertisement::Status::unavailable);
  EXPECT_FALSE(answers[0].proximityAdvertisement->token.has_value());
  EXPECT_FALSE(a.state().proximity.subscribers.contains(s.id()));
}

TEST_F(WorkspaceProximityTest, ACalibrationIsSavedOrSaysItCouldNotBe) {
  for (bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "saved" : "not saved");
    auto& a = addPresenceDevice(static_cast<std::uint8_t>(fakesCount() + 1));
    auto& s = addScripted(static_cast<std::uint8_t>(100 + fakesCount()));
    auto& radio = *fake(fakesCount() - 1).radio;
    ASSERT_NO_FATAL_FAILURE(watch(a, s));
    const Uuid token = Uuid::random();
    s.send(a.id(), advertisement(ProximityAdvertisement(ProximityAdvertisement::Status::ready, token,
                                                        BluetoothReadiness::ready)));
    run(0.1);
    radio.setScannerState(platform::BluetoothRadioState::poweredOn);
    run(0.1);
    if (!saving) blockSaving(a);
    a.model->feature<ProximityFeature>().calibrateProximity(s.id());
    EXPECT_TRUE(a.model->feature<ProximityFeature>().proximityDiagnostics(s.id()).isCalibrating);
    EXPECT_EQ(a.model->feature<ProximityFeature>().proximityDiagnostics(s.id()).calibrationStatus,
              UserText(ProximityCalibrationStatus::measuring));
    for (double t = 0; t < 30; t += 0.5) {
      radio.hear(-50, {token});
      run(0.5);
    }
    const auto& diagnostics = a.model->feature<ProximityFeature>().proximityDiagnostics(s.id());
    EXPECT_FALSE(diagnostics.isCalibrating);
    if (saving) {
      EXPECT_EQ(diagnostics.calibrationStatus, UserText(ProximityCalibrationStatus::saved, {"-50"}));
      EXPECT_EQ(a.model->preferences().preferences(s.id()).nearbyRSSI, -50);
      EXPECT_EQ(a.model->feature<ProximityFeature>().proximityThresholdStatus(s.id()),
                UserText(ProximityThresholdStatus::limits, {"-60", "-70"}));
    } else {
      EXPECT_EQ(diagnostics.calibrationStatus, UserText(ProximityCalibrationStatus::notSaved));
      EXPECT_FALSE(a.model->preferences().preferences(s.id()).nearbyRSSI.has_value());
      EXPECT_TRUE(a.state().error.has_value());
    }
  }
}

TEST(ProximityMeasurementTest, ASignalThatIsNotANumberIsShownWithoutAValue) {
  const Date checked = Date::now();
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    ProximityDiagnostics diagnostics(AppLocalization::shared());
    diagnostics.update(finiteSignal(ProximitySignal{.rssi = bad, .measuredAt = checked, .checkedAt = checked, .received = true}));
    EXPECT_FALSE(diagnostics.signal()->rssi.has_value());
    const auto line = diagnostics.signalStatus();
    EXPECT_EQ(line.kind, ProximitySignalStatus::missed) << "a heard signal without a value shows no RSSI";
    for (const auto& value : line.arguments) {
      EXPECT_EQ(value.find("nan"), std::string::npos) << value;
      EXPECT_EQ(value.find("inf"), std::string::npos) << value;
    }
    EXPECT_FALSE(finiteMeasurement(bad).has_value());
  }
  EXPECT_EQ(finiteMeasurement(-61.5), -61.5);
}

}  // namespace
}  // namespace quandrel::testing
