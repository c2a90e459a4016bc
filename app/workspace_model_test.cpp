#include "app/workspace_model.h"

#include <gtest/gtest.h>

#include "app/workspace_test_support.h"
#include "engine/wire/wire_command.h"

namespace quandrel::testing {
namespace {

using State = WorkspaceState;

class WorkspaceModelTest : public WorkspaceTest {};

TEST_F(WorkspaceModelTest, AFirstStartOnAFreshAccountListensWithNoPeersAndNoError) {
  auto& a = addDevice(1);
  a.start();
  pump();
  EXPECT_TRUE(a.state().workspace.peers.empty());
  EXPECT_FALSE(a.state().error);
  EXPECT_TRUE(a.state().workspace.listening);
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(LaneStatus::listening));
  EXPECT_EQ(a.model->preferences(), WorkspacePreferences());
  EXPECT_EQ(a.model->identity().id(), a.id()) << "the identity made in the state folder is the one loaded";
  EXPECT_FALSE(std::filesystem::exists(a.stateFolder() / "workspace-preferences-v1.json"))
      << "reading creates nothing";
}

TEST_F(WorkspaceModelTest, UnreadablePeerAndPreferenceFilesArePreservedAndReplacedInMemory) {
  struct Case {
    const char* name;
    bool peersReadable;
    bool preferencesReadable;
    std::size_t peers;
    // The alert, naming the file and what is wrong with it.
    SettingsAlert error;
    const char* file;
    // The alert after it was dismissed.
    std::optional<SettingsAlert> next;
  };
  const std::vector<Case> cases = {
      {"peers unreadable", false, true, 0, SettingsAlert::peersUnreadable, "peers-v1.json", std::nullopt},
      {"preferences unreadable", true, false, 2, SettingsAlert::preferencesUnreadable, "workspace-preferences-v1.json",
       std::nullopt},
      {"both unreadable", false, false, 0, SettingsAlert::peersUnreadable, "peers-v1.json",
       SettingsAlert::preferencesUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& device = addDevice(1);
    auto& b = addDevice(2);
    auto& d = addDevice(3);
    device.trust({b.asPeer("Bravo"), d.asPeer("Delta")});
    const auto peersFile = device.stateFolder() / "peers-v1.json";
    const auto preferencesFile = device.stateFolder() / "workspace-preferences-v1.json";
    if (!c.peersReadable) writeFileAtomically(peersFile, bytesOf("[not json"));
    if (!c.preferencesReadable) writeFileAtomically(preferencesFile, bytesOf("{\"version\":7,\"peers\":{}}"));
    const Bytes peersBefore = readFileBounded(peersFile, 1 << 20);

    device.start();
    pump();
    EXPECT_EQ(device.state().workspace.peers.size(), c.peers);
    EXPECT_EQ(device.state().error,
              WorkspaceAlert(UserText<SettingsAlert>(c.error, {(device.stateFolder() / c.file).string(), "notValid"})));
    device.model->dismissError();
    if (c.next) {
      const auto preferences = (device.stateFolder() / "workspace-preferences-v1.json").string();
      EXPECT_EQ(device.state().error, WorkspaceAlert(UserText<SettingsAlert>(*c.next, {preferences, "notValid"})));
    } else {
      EXPECT_FALSE(device.state().error) << "said once";
    }
    EXPECT_EQ(readFileBounded(peersFile, 1 << 20), peersBefore) << "the file is left as it was";
    if (!c.preferencesReadable) {
      EXPECT_EQ(textOf(readFileBounded(preferencesFile, 1 << 20)), "{\"version\":7,\"peers\":{}}");
      // Every loaded peer gets the recovery rules: every direction off.
      for (const auto& peer : device.state().workspace.peers) {
        const auto rules = device.model->preferences().preferences(peer.id());
        EXPECT_FALSE(rules.receiveInput || rules.sendClipboard || rules.receiveClipboard || rules.receiveFiles ||
                     rules.shareScreen || rules.sendsFiles());
        EXPECT_TRUE(rules.sharesOnPaste());
      }
    }
    device.model.reset();
  }
}

TEST_F(WorkspaceModelTest, PairedDevicesConnectExchangeMetadataAndConfirmTheRoundTrip) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  EXPECT_EQ(a.state().workspace.connected, State::PeerSet{b.id()});
  EXPECT_EQ(b.state().workspace.connected, State::PeerSet{a.id()});
  // Each side pinged the other on connection; the pong confirms the round trip.
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::roundTripConfirmed));
  EXPECT_EQ(b.state().workspace.status, ConnectionStatus(WorkspaceStatus::roundTripConfirmed));
  // Metadata: the peer's version and its access record arrived.
  ASSERT_TRUE(a.state().updates.peerVersions.contains(b.id()));
  EXPECT_EQ(a.state().updates.peerVersions.at(b.id()).build(), "140");
  ASSERT_TRUE(a.state().workspace.peerAccess.contains(b.id()));
  EXPECT_TRUE(a.state().workspace.peerAccess.at(b.id()).control) << "the input receiver lets a peer ask for control";
  EXPECT_TRUE(a.state().workspace.peerAccess.at(b.id()).screen);
}

TEST_F(WorkspaceModelTest, ClosingAConnectionForgetsItsStateAndReconnectsUnderANewEpoch) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  ASSERT_TRUE(a.state().workspace.peerAccess.contains(b.id()));
  b.model->setListening(false);
  pump();
  EXPECT_EQ(b.state().workspace.status, ConnectionStatus(WorkspaceStatus::stopped));
  EXPECT_TRUE(b.state().workspace.connected.empty());
  EXPECT_TRUE(a.state().workspace.connected.empty());
  EXPECT_FALSE(a.state().workspace.peerAccess.contains(b.id())) << "a closed connection's access record is forgotten";

  b.model->setListening(true);
  advance(12);  // A's back-off, then the new connection
  EXPECT_EQ(a.state().workspace.connected, State::PeerSet{b.id()});
  EXPECT_TRUE(a.state().workspace.peerAccess.contains(b.id()));
}

TEST_F(WorkspaceModelTest, ControlMessagesOutsideThePeersCurrentEpochHaveNoEffect) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  auto access = [](const Uuid& epoch) {
    WireMessage message(WireCommand::workspaceAccess, epoch);
    message.workspaceAccess = WorkspaceAccess(true, false);
    return message;
  };
  const auto before = a.state().workspace.peerAccess.at(b.id());
  struct Case {
    const char* name;
    WireMessage message;
    Uuid from;
  };
  const std::vector<Case> cases = {
      {"no epoch", [&] {
         auto m = access(Uuid::random());
         m.epoch.reset();
         return m;
       }(), b.id()},
      {"an earlier connection's epoch", access(Uuid::random()), b.id()},
      {"an unknown peer", access(Uuid::random()), Uuid::random()},
      {"an unknown kind", WireMessage("workspaceAccessV2", Uuid::random()), b.id()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.model->handleControl(c.from, c.message);
    pump();
    EXPECT_EQ(a.state().workspace.peerAccess.at(b.id()), before);
  }
}

TEST_F(WorkspaceModelTest, OutsideAnInstalledLocationListeningStartsNothing) {
  auto& a = addDevice(1);
  a.launchedFromApplications = false;
  a.start();
  pump();
  EXPECT_TRUE(a.state().workspace.listening);
  EXPECT_TRUE(a.state().permissions.permissionSetupPresented);
  EXPECT_EQ(a.state().permissions.permissionRecoveryMessage, PermissionRecovery::moveToApplications);
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::stopped));
}

TEST_F(WorkspaceModelTest, EveryChangeIsAnnouncedBeforeItIsStored) {
  auto& a = addDevice(1);
  a.start();
  pump();
  std::vector<bool> listeningWhenAnnounced;
  auto observation = a.model->observe([&] { listeningWhenAnnounced.push_back(a.state().workspace.listening); });
  a.model->setListening(false);
  ASSERT_FALSE(listeningWhenAnnounced.empty());
  EXPECT_TRUE(listeningWhenAnnounced.front()) << "observers hear of a change before it happens";
  observation.reset();
  const auto heard = listeningWhenAnnounced.size();
  a.model->setListening(true);
  pump();
  EXPECT_EQ(listeningWhenAnnounced.size(), heard) << "an ended observation hears nothing";
}

}  // namespace
}  // namespace quandrel::testing
