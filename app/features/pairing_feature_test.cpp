#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"
#include "engine/settings/pairing_roles.h"
#include "engine/settings/placement_agreement.h"

namespace quandrel::testing {
namespace {

namespace fs = std::filesystem;
using Placement = DevicePlacement;

constexpr std::string_view kPeersFile = "peers-v1.json";

// Every write of `file` fails from now on, even for root: a non-empty folder
// takes its name, so the atomic rename over it fails.
void blockWrites(const fs::path& file) {
  fs::remove(file);
  fs::create_directories(file / "held");
}

std::optional<Bytes> contentOf(const fs::path& file) {
  if (!fs::is_regular_file(file)) return std::nullopt;
  return readFileBounded(file, 1 << 20);
}

// What a refused or failed operation leaves as it was: the published peers,
// the preferences in memory and both files.
struct Kept {
  explicit Kept(const WorkspaceDevice& device)
      : peers(device.state().workspace.peers),
        preferences(device.model->preferences()),
        peersFile(contentOf(device.stateFolder() / kPeersFile)),
        preferencesFile(contentOf(device.stateFolder() / kPreferencesFile)) {}

  // Memory as it was, and every file but `blocked` (which no write reached).
  void expectKept(const WorkspaceDevice& device, std::string_view blocked = {}) const {
    EXPECT_EQ(device.state().workspace.peers, peers);
    EXPECT_EQ(device.model->preferences(), preferences);
    if (blocked != kPeersFile) {
      EXPECT_EQ(contentOf(device.stateFolder() / kPeersFile), peersFile);
    }
    if (blocked != kPreferencesFile) {
      EXPECT_EQ(contentOf(device.stateFolder() / kPreferencesFile), preferencesFile);
    }
  }

  std::vector<TrustedPeer> peers;
  WorkspacePreferences preferences;
  std::optional<Bytes> peersFile;
  std::optional<Bytes> preferencesFile;
};

// A peer record that only occupies a cell: a fresh identifier with another
// device's certificate.
TrustedPeer placeholder(const WorkspaceDevice& device, int index) {
  return TrustedPeer(Uuid::random(), "Placeholder " + std::to_string(index), device.identity().certificate(), false);
}

class WorkspacePairingTest : public WorkspaceTest {
protected:
  // Writes `peers` with their cells to `device`'s files, before it starts.
  void occupy(WorkspaceDevice& device, const std::vector<std::pair<TrustedPeer, Placement>>& cells) {
    std::vector<TrustedPeer> peers;
    WorkspacePreferences preferences;
    for (const auto& [peer, cell] : cells) {
      peers.push_back(peer);
      auto record = initialPreferences(PairingRole::equal);
      record.placement = cell;
      preferences.set(record, peer.id());
    }
    device.trust(peers);
    WorkspacePreferencesStore(device.stateFolder()).save(preferences);
  }

  struct Devices {
    WorkspaceDevice& a;
    WorkspaceDevice& b;
    WorkspaceDevice& known;
  };
  // Device `a` started with `known` paired at the right; `b` not paired.
  Devices startWithOnePeer() {
    Devices devices{addDevice(1), addDevice(2), addDevice(3)};
    occupy(devices.a, {{devices.known.asPeer("Charlie"), Placement::right}});
    devices.a.start();
    pump();
    return devices;
  }
};

TEST_F(WorkspacePairingTest, APinPairingStoresBothDevicesAndTheyConnectAtOnce) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.platform.hostInfo().setComputerName("Desk");
  a.start();
  b.start();
  pump();
  // A local name that normalises to nothing leaves the computer's name.
  a.model->feature<PairingFeature>().renameLocal("Studio");
  a.model->feature<PairingFeature>().renameLocal(" \t ");
  EXPECT_EQ(a.model->preferences().localName, std::nullopt);
  a.model->feature<PairingFeature>().beginPairing();
  advance(0.5);
  ASSERT_TRUE(a.state().pairing.pin);
  b.model->feature<PairingFeature>().pair(" 10.0.0.1\n", *a.state().pairing.pin);
  advance(5);

  ASSERT_EQ(a.state().workspace.peers.size(), 1u);
  ASSERT_EQ(b.state().workspace.peers.size(), 1u);
  EXPECT_EQ(a.state().workspace.peers[0].id(), b.id());
  EXPECT_EQ(b.state().workspace.peers[0].id(), a.id());
  EXPECT_EQ(b.state().workspace.peers[0].name(), "Desk");
  EXPECT_FALSE(a.state().workspace.peers[0].allowControl()) << "a new peer controls nothing";
  EXPECT_TRUE(a.state().pairing.finished);
  EXPECT_EQ(a.state().pairing.pairedComputer, b.id());
  EXPECT_EQ(b.state().pairing.pairedComputer, a.id());
  EXPECT_EQ(PeerStore(a.stateFolder()).load(), a.state().workspace.peers);
  EXPECT_EQ(WorkspacePreferencesStore(a.stateFolder()).load(), a.model->preferences());
  // The first device ever paired sits beside: right of b, whose person
  // typed the PIN, and so left of a, each reached over a whole edge.
  EXPECT_EQ(b.model->preferences().preferences(a.id()).placement, Placement::right);
  EXPECT_EQ(a.model->preferences().preferences(b.id()).placement, Placement::left);
  EXPECT_EQ(a.model->preferences().preferences(b.id()).edge, HandoffEdge::left);
  EXPECT_EQ(a.state().rules.handoffEdges.at(b.id()), HandoffEdge::left);

  // Every lane trusts the new certificate: once found, the two connect,
  // and the two cells already mirror each other.
  a.sees(b);
  b.sees(a);
  advance(1);
  EXPECT_EQ(a.state().workspace.connected, WorkspaceState::PeerSet{b.id()});
  EXPECT_EQ(b.state().workspace.connected, WorkspaceState::PeerSet{a.id()});
  EXPECT_EQ(b.model->feature<ArrangementFeature>().placement(a.id()), Placement::right);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(b.id()), Placement::left);
}

// Discovery that stays off is said once, whatever status line came
// meanwhile (a new PIN); it counts as back only once the browse is ready.
TEST_F(WorkspacePairingTest, DiscoveryOffIsSaidOnceItStaysOffWhateverLineComesMeanwhile) {
  auto& a = addDevice(1);
  a.start();
  pump();
  const WorkspaceAlert off = UserText<DesktopNotice>(DesktopNotice::discoveryOff);
  auto& discovery = a.platform.serviceDiscovery();
  discovery.deliverState(PairingCoordinator::kServiceType, platform::BrowseState::waiting);
  pump();
  EXPECT_TRUE(a.state().pairing.discoveryOff);
  a.model->feature<PairingFeature>().beginPairing();
  advance(PairingFeature::kDiscoveryOffDelay + 0.5);
  EXPECT_EQ(a.state().pairing.status, PairingStatus::chooseComputer) << "another line came meanwhile";
  EXPECT_EQ(a.state().error, std::optional(off));
  a.model->dismissError();

  discovery.deliverState(PairingCoordinator::kServiceType, platform::BrowseState::ready);
  pump();
  EXPECT_FALSE(a.state().pairing.discoveryOff);
  discovery.deliverState(PairingCoordinator::kServiceType, platform::BrowseState::waiting);
  pump();
  discovery.deliverState(PairingCoordinator::kServiceType, platform::BrowseState::ready);
  advance(PairingFeature::kDiscoveryOffDelay + 0.5);
  EXPECT_FALSE(a.state().error) << "back within the delay: nothing said";
}

// The device whose person typed the other's PIN puts it right, then left,
// above, below, the other named cells and the cells beyond; the other takes
// the mirrored order, so two fresh devices mirror each other at once. Cells
// already taken, named or not, are skipped; stored cells stay.
TEST_F(WorkspacePairingTest, ANewDeviceTakesTheFirstFreeCell) {
  struct Case {
    const char* name;
    bool typedHere;
    std::vector<Placement> occupied;
    Placement cell;
    HandoffEdge edge;
  };
  std::vector<Placement> all(Placement::allCases.begin(), Placement::allCases.end());
  const Placement fifteenth = PlacementAgreement::cellOrder()[14];
  const std::vector<Case> cases = {
      {"typed here, none occupied", true, {}, Placement::right, HandoffEdge::right},
      {"typed here, right taken", true, {Placement::right}, Placement::left, HandoffEdge::left},
      {"typed here, both sides taken", true, {Placement::right, Placement::left}, Placement::top, HandoffEdge::top},
      {"a diagonal takes nothing first", true, {Placement::topLeft}, Placement::right, HandoffEdge::right},
      {"a cell off the named ones counts",
       true,
       {*Placement::make(0, 3), Placement::right},
       Placement::left,
       HandoffEdge::left},
      {"all fourteen named taken", true, all, fifteenth, fifteenth.fallbackEdge()},
      {"paired with, none occupied", false, {}, Placement::left, HandoffEdge::left},
      {"paired with, left taken", false, {Placement::left}, Placement::right, HandoffEdge::right},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& a = addDevice(1);
    auto& b = addDevice(2);
    std::vector<std::pair<TrustedPeer, Placement>> cells;
    for (const auto& cell : c.occupied) cells.emplace_back(placeholder(b, static_cast<int>(cells.size())), cell);
    occupy(a, cells);
    a.start();
    pump();

    // The person types b's PIN (b is not there to answer).
    if (c.typedHere) a.model->feature<PairingFeature>().pair("10.0.0.2", "123456");
    ASSERT_TRUE(a.model->feature<PairingFeature>().acceptPairing(b.card("Bravo")));
    const auto record = a.model->preferences().preferences(b.id());
    EXPECT_EQ(record.placement, c.cell);
    EXPECT_EQ(record.edge, c.edge);
    EXPECT_EQ(a.state().workspace.peers.back().id(), b.id()) << "a new peer is appended";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(a.model->preferences().preferences(cells[i].first.id()).placement, c.occupied[i]);
    }
    a.model.reset();
  }
}

TEST_F(WorkspacePairingTest, PairingAgainWithTheSameCertificateRefreshesNameAndHostsOnly) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  TrustedPeer known(b.id(), "Old name", b.identity().certificate(), true, std::vector<std::string>{"10.0.0.9"});
  occupy(a, {{known, Placement::bottomFarRight}});
  a.start();
  pump();
  const auto preferencesBefore = a.model->preferences();

  ConnectionCard card(ConnectionCard::kVersion, b.id(), "Bravo", b.identity().certificate(),
                      Date::now().addingSeconds(600), std::vector<std::string>{"192.168.001.020"});
  ASSERT_TRUE(a.model->feature<PairingFeature>().acceptPairing(card));
  ASSERT_EQ(a.state().workspace.peers.size(), 1u);
  const auto& peer = a.state().workspace.peers[0];
  EXPECT_EQ(peer.name(), "Bravo");
  EXPECT_EQ(peer.hosts(), std::vector<std::string>{"192.168.1.20"}) << "hosts are kept in canonical form";
  EXPECT_TRUE(peer.allowControl());
  EXPECT_EQ(a.model->preferences(), preferencesBefore);
  EXPECT_EQ(PeerStore(a.stateFolder()).load(), a.state().workspace.peers);
}

TEST_F(WorkspacePairingTest, RefusedCardsChangeNothing) {
  struct Case {
    const char* name;
    std::function<ConnectionCard(WorkspaceDevice& a, WorkspaceDevice& b, WorkspaceDevice& c)> card;
    PairingAlert error;
  };
  const std::vector<Case> cases = {
      {"expired",
       [](auto&, auto& b, auto&) {
         return ConnectionCard(ConnectionCard::kVersion, b.id(), "Bravo", b.identity().certificate(),
                               Date::now().addingSeconds(-1));
       },
       PairingAlert::pairingNotSaved},
      {"valid too long",
       [](auto&, auto& b, auto&) {
         return ConnectionCard(ConnectionCard::kVersion, b.id(), "Bravo", b.identity().certificate(),
                               Date::now().addingSeconds(2 * 3600));
       },
       PairingAlert::pairingNotSaved},
      {"this device's own identifier", [](auto& a, auto&, auto&) { return a.card("Me"); },
       PairingAlert::pairingNotSaved},
      {"a certificate that does not parse",
       [](auto&, auto&, auto& c) {
         return ConnectionCard(ConnectionCard::kVersion, c.id(), "Charlie", Bytes{0x30, 0x03, 0x02, 0x01, 0x01},
                               Date::now().addingSeconds(600));
       },
       PairingAlert::pairingNotSaved},
      {"a paired device presenting another device's certificate",
       [](auto&, auto& b, auto& c) {
         return ConnectionCard(ConnectionCard::kVersion, c.id(), "Charlie", b.identity().certificate(),
                               Date::now().addingSeconds(600));
       },
       PairingAlert::identityChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b, known] = startWithOnePeer();
    const Kept kept(a);

    EXPECT_FALSE(a.model->feature<PairingFeature>().acceptPairing(c.card(a, b, known)));
    EXPECT_EQ(a.state().error, alert(c.error));
    kept.expectKept(a);
    a.model.reset();
  }
}

TEST_F(WorkspacePairingTest, AFailedSaveRestoresTheOtherFileAndMemory) {
  for (const auto blocked : {kPeersFile, kPreferencesFile}) {
    SCOPED_TRACE(blocked);
    auto [a, b, known] = startWithOnePeer();
    const Kept kept(a);
    blockWrites(a.stateFolder() / blocked);

    EXPECT_FALSE(a.model->feature<PairingFeature>().acceptPairing(b.card("Bravo")));
    EXPECT_EQ(a.state().error, alert(PairingAlert::pairingNotSaved));
    kept.expectKept(a, blocked);
    a.model.reset();
  }
}

TEST_F(WorkspacePairingTest, TheAuthenticationCallbackAnswersExactlyOnce) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.start();
  pump();
  std::vector<bool> answers;
  auto reply = [&](bool accepted) { answers.push_back(accepted); };
  auto handler = a.model->feature<PairingFeature>().authenticationHandler();
  handler(b.card("Bravo"), reply);
  a.model.reset();
  handler(b.card("Bravo"), reply);
  EXPECT_EQ(answers, (std::vector<bool>{true, false})) << "a workspace that is gone answers false";
}

TEST_F(WorkspacePairingTest, ATypedPairingAddressMustBeAPrivateIPv4Address) {
  auto& a = addDevice(1);
  a.start();
  pump();
  for (const char* address :
       {"192.168.1", "192.168.1.256", "192.168.1.2x", "192..1.2", "8.8.8.8", "172.32.0.9", "host.local", ""}) {
    SCOPED_TRACE(address);
    a.model->feature<PairingFeature>().setPairingRole(PairingRole::equal);
    a.model->feature<PairingFeature>().pair(address, "123456");
    EXPECT_EQ(a.state().pairing.status, PairingStatus::invalidAddress);
  }
}

// --- peer records ---

TEST_F(WorkspacePairingTest, ForgettingADeviceRemovesItFromBothFilesAndEveryLane) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<ClipboardFeature>().shareClipboard(b.id(), true);
  ASSERT_TRUE(a.model->preferences().peers.contains(b.idText()));

  a.model->feature<PairingFeature>().forget(a.state().workspace.peers[0]);
  EXPECT_TRUE(a.state().workspace.peers.empty());
  EXPECT_FALSE(a.model->preferences().peers.contains(b.idText()));
  EXPECT_FALSE(a.state().rules.handoffEdges.contains(b.id()));
  EXPECT_TRUE(PeerStore(a.stateFolder()).load().empty());
  EXPECT_FALSE(WorkspacePreferencesStore(a.stateFolder()).load().peers.contains(b.idText()));
  advance(15);
  EXPECT_TRUE(a.state().workspace.connected.empty()) << "no lane accepts the forgotten device any more";
  EXPECT_TRUE(b.state().workspace.connected.empty());
}

TEST_F(WorkspacePairingTest, ForgettingThatCannotBeSavedKeepsTheDevicePaired) {
  std::uint8_t address = 1;
  for (const auto blocked : {kPeersFile, kPreferencesFile}) {
    SCOPED_TRACE(blocked);
    auto& a = addDevice(address++);  // each pair at addresses of its own on the one network
    auto& b = addDevice(address++);
    connectPair(a, b);
    a.model->feature<ClipboardFeature>().shareClipboard(b.id(), true);
    const Kept kept(a);
    blockWrites(a.stateFolder() / blocked);

    a.model->feature<PairingFeature>().forget(kept.peers[0]);
    EXPECT_EQ(a.state().error, alert(PairingAlert::changeNotSaved));
    kept.expectKept(a, blocked);
    advance(1);
    EXPECT_EQ(a.state().workspace.connected, WorkspaceState::PeerSet{b.id()}) << "the lanes still trust it";
    a.model.reset();
    b.model.reset();
  }
}

TEST_F(WorkspacePairingTest, ATypedAddressBecomesThePeersOnlyHostAndItsRoute) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  TrustedPeer bravo(b.id(), "Bravo", b.identity().certificate(), false, std::vector<std::string>{"10.0.0.77"});
  a.trust({bravo});
  b.trust({a.asPeer("Alpha")});
  a.start();
  b.start();
  advance(1);
  ASSERT_TRUE(a.state().workspace.connected.empty()) << "neither browse nor the announced host finds it";

  a.model->feature<PairingFeature>().updateAddress(a.state().workspace.peers[0], " 10.0.0.2\t");
  EXPECT_EQ(a.state().workspace.peers[0].hosts(), std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(PeerStore(a.stateFolder()).load(), a.state().workspace.peers);
  advance(15);
  EXPECT_EQ(a.state().workspace.connected, WorkspaceState::PeerSet{b.id()})
      << "the lanes take the address as their route";
}

TEST_F(WorkspacePairingTest, ATypedAddressIsRefusedOrNotSavedWithoutChangingTheHosts) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  TrustedPeer bravo(b.id(), "Bravo", b.identity().certificate(), false, std::vector<std::string>{"10.0.0.77"});
  a.trust({bravo});
  a.start();
  pump();
  const auto peersFile = contentOf(a.stateFolder() / kPeersFile);
  struct Case {
    const char* address;
    TrustedPeer peer;
    PairingAlert error;
  };
  const std::vector<Case> cases = {
      {"8.8.8.8", bravo, PairingAlert::addressRefused},
      {"10.0.0", bravo, PairingAlert::addressRefused},
      {"010.0.0.2", bravo, PairingAlert::addressRefused},
      {"10.0.0.2", a.asPeer("Not paired"), PairingAlert::addressRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    a.model->feature<PairingFeature>().updateAddress(c.peer, c.address);
    EXPECT_EQ(a.state().error, alert(c.error));
    EXPECT_EQ(a.state().workspace.peers, std::vector<TrustedPeer>{bravo});
    EXPECT_EQ(contentOf(a.stateFolder() / kPeersFile), peersFile);
  }
  blockWrites(a.stateFolder() / kPeersFile);
  a.model->feature<PairingFeature>().updateAddress(bravo, "10.0.0.2");
  EXPECT_EQ(a.state().error, alert(PairingAlert::addressNotSaved));
  EXPECT_EQ(a.state().workspace.peers, std::vector<TrustedPeer>{bravo});
}

TEST_F(WorkspacePairingTest, ATypedAddressThatIsNotUsableIsRefusedBeforeAnyConnection) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.start();
  b.start();
  pump();
  b.model->feature<PairingFeature>().beginPairing();
  advance(0.5);
  ASSERT_TRUE(b.state().pairing.pin);
  for (const char* address : {"010.0.0.2", "1.2.3", "8.8.8.8", "10.0.0.2.5", "quandrelpeer"}) {
    SCOPED_TRACE(address);
    a.model->feature<PairingFeature>().pair(address, *b.state().pairing.pin);
    advance(1);
    EXPECT_EQ(a.state().pairing.status, PairingStatus::invalidAddress);
    EXPECT_FALSE(a.state().pairing.busy) << "no exchange started";
    EXPECT_TRUE(a.state().workspace.peers.empty());
    EXPECT_TRUE(b.state().workspace.peers.empty());
  }
  EXPECT_EQ(b.state().pairing.status, PairingStatus::chooseComputer) << "nothing reached the other device";
}

// The first-pairing offer: made once, to a device without a paired one, as
// soon as the grants are complete and the program is in front.
class FirstPairingTest : public WorkspacePairingTest {
protected:
  static bool requested(const WorkspaceDevice& device) { return device.state().pairing.firstPairingRequested; }
  static PermissionsFeature& permissions(WorkspaceDevice& device) {
    return device.model->feature<PermissionsFeature>();
  }
  static PairingFeature& pairing(WorkspaceDevice& device) { return device.model->feature<PairingFeature>(); }
};

TEST_F(FirstPairingTest, AFreshDeviceIsOfferedTheFirstPairingOnceItsGrantsAreComplete) {
  auto& a = addDevice(1);
  a.start();
  pump();
  EXPECT_TRUE(requested(a));
  EXPECT_TRUE(pairing(a).firstPairing().handled());
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented) << "the pairing sheet takes the set-up's place";
  pairing(a).firstPairingOpened();
  EXPECT_FALSE(requested(a));
  // Later checks of the grants never offer it again.
  permissions(a).permissions().recheckPermissions();
  permissions(a).permissions().requestRequiredPermissions(std::nullopt);
  pump();
  EXPECT_FALSE(requested(a));
}

TEST_F(FirstPairingTest, TheOfferWaitsForTheProgramToBeInFront) {
  auto& a = addDevice(1);
  a.localNetworkSeen = false;
  a.start();
  bool active = false;
  permissions(a).applicationActive = [&active] { return active; };
  a.seeLocalNetwork();
  permissions(a).permissions().requestPrivacySettings(PrivacySettingsRequest::Kind::localNetwork, false);
  pump();
  ASSERT_EQ(a.state().permissions.networkAccess, true);
  EXPECT_FALSE(requested(a)) << "the program is in the background";
  EXPECT_FALSE(pairing(a).firstPairing().handled());
  active = true;
  permissions(a).permissions().recheckPermissions();
  pump();
  EXPECT_TRUE(requested(a));
}

TEST_F(FirstPairingTest, APairedDeviceOrAPairingStartedByHandIsNeverOffered) {
  auto devices = startWithOnePeer();
  EXPECT_FALSE(requested(devices.a));
  EXPECT_TRUE(pairing(devices.a).firstPairing().handled());

  auto& fresh = devices.b;
  fresh.localNetworkSeen = false;
  fresh.start();
  // "Start Pairing" before the grants were complete.
  pairing(fresh).dismissFirstPairing();
  fresh.seeLocalNetwork();
  permissions(fresh).permissions().requestPrivacySettings(PrivacySettingsRequest::Kind::localNetwork, false);
  pump();
  ASSERT_EQ(fresh.state().permissions.networkAccess, true);
  EXPECT_FALSE(requested(fresh));

  auto& other = addDevice(4);
  other.localNetworkSeen = false;
  other.start();
  pairing(other).beginPairing();
  other.seeLocalNetwork();
  permissions(other).permissions().requestPrivacySettings(PrivacySettingsRequest::Kind::localNetwork, false);
  pump();
  EXPECT_FALSE(requested(other)) << "opening a pairing window by hand ends the offer";
}

TEST_F(FirstPairingTest, AfterARelaunchTheOfferTakesThePlaceOfContinueAndTheRecordedSectionIsKept) {
  auto& a = addDevice(1);
  PermissionSetupResume resume;
  resume.windowFrame = {100, 100, 1080, 760};
  resume.workspaceSection = "Settings";
  a.permissionResume = resume;
  a.start();
  pump();
  EXPECT_EQ(permissions(a).workspaceSection(), "Settings");
  EXPECT_TRUE(requested(a));
  EXPECT_FALSE(permissions(a).permissions().resumeNeedsContinue()) << "the offer drops the pending Continue";
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
  EXPECT_TRUE(a.model->runtimeStarted());

  auto& b = addDevice(2);
  b.start();
  pump();
  EXPECT_EQ(permissions(b).workspaceSection(), "Workspace") << "a fresh start opens on the workspace";
  permissions(b).setWorkspaceSection("Settings");
  EXPECT_EQ(permissions(b).workspaceSection(), "Settings");
}

TEST_F(FirstPairingTest, TheSheetForgetsAnEarlierFinish) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.start();
  b.start();
  pump();
  pairing(a).beginPairing();
  advance(0.5);
  pairing(b).pair("10.0.0.1", *a.state().pairing.pin);
  advance(5);
  ASSERT_TRUE(a.state().pairing.finished);
  pairing(a).pairingSheetShown();
  EXPECT_FALSE(a.state().pairing.finished);
  EXPECT_EQ(a.state().pairing.pairedComputer, b.id()) << "the device paired last is still known";
}

}  // namespace
}  // namespace quandrel::testing
