#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/settings/workspace_preferences_store.h"

namespace quandrel::testing {
namespace {

using State = WorkspaceState;

class WorkspaceClipboardTest : public WorkspaceTest {
protected:
  // Plays a browse result: `other` advertises its clipboard lane to `device`.
  static void seesClipboard(WorkspaceDevice& device, const WorkspaceDevice& other, std::uint8_t address) {
    seesLane(device, other, address, ClipboardTransferCoordinator::kServiceType,
             ClipboardTransferCoordinator::kDefaultPort);
  }

  static void seesLane(WorkspaceDevice& device, const WorkspaceDevice& other, std::uint8_t address,
                       std::string_view type, std::uint16_t port) {
    platform::DiscoveredService service;
    service.instanceName = other.idText();
    service.serviceType = std::string(type);
    service.domain = "local.";
    service.host = deviceAddress(address).toString();
    service.port = port;
    device.platform.serviceDiscovery().deliver(service.serviceType, {service});
  }

  // What `device` lets `peer` do with the clipboard, saved before it starts.
  static void clipboardRules(WorkspaceDevice& device, const WorkspaceDevice& peer, bool send, bool receive,
                             std::optional<bool> onPaste) {
    WorkspacePreferences preferences;
    auto rules = PeerPreferences::defaults();
    rules.sendClipboard = send;
    rules.receiveClipboard = receive;
    rules.shareOnPaste = onPaste;
    preferences.set(rules, peer.id());
    WorkspacePreferencesStore(device.stateFolder()).save(preferences);
  }

  void connectClipboards(WorkspaceDevice& a, WorkspaceDevice& b) {
    connectPair(a, b);
    seesClipboard(a, b, 2);
    seesClipboard(b, a, 1);
    advance(0.5);
  }

  static std::string text(WorkspaceDevice& device) {
    const auto data = device.platform.pasteboard().firstData(platform::pasteboard_type::kPlainText);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  std::vector<bool> answers_;
};

TEST_F(WorkspaceClipboardTest, ACopySharedContinuouslyArrivesAndTheLaneStateIsPublished) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectClipboards(a, b);
  EXPECT_EQ(a.state().clipboard.connected, State::PeerSet{b.id()});
  EXPECT_EQ(a.state().clipboard.status, ClipboardStatusLine(ClipboardFeatureStatus::ready));
  a.platform.pasteboard().copyText("shared");
  advance(0.5);
  EXPECT_EQ(text(b), "shared");
  EXPECT_EQ(b.state().clipboard.status, ClipboardStatusLine(ClipboardStatus::received));
  EXPECT_EQ(a.state().clipboard.status, ClipboardStatusLine(ClipboardStatus::shared));

  b.model->setListening(false);
  advance(0.5);
  EXPECT_TRUE(a.state().clipboard.connected.empty());
  EXPECT_EQ(a.state().clipboard.status, ClipboardStatusLine(ClipboardFeatureStatus::reconnecting));
  a.platform.pasteboard().copyText("not sent");
  advance(0.5);
  EXPECT_EQ(text(b), "shared");
}

TEST_F(WorkspaceClipboardTest, APeerThatTakesTheClipboardOnlyOnPasteGetsItForAPaste) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  clipboardRules(a, b, false, false, std::nullopt);  // share on paste: absent counts as on
  connectClipboards(a, b);
  EXPECT_TRUE(a.state().rules.sendingClipboard.empty());
  a.platform.pasteboard().copyText("for the paste");
  advance(0.5);
  EXPECT_EQ(text(b), "");
  a.model->feature<ClipboardFeature>().prepareClipboardPaste(b.id(), [&](bool ready) { answers_.push_back(ready); });
  advance(0.5);
  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_EQ(text(b), "for the paste");
}

TEST_F(WorkspaceClipboardTest, PastePreparationRefusalsChangeNoTextAndAFailedPushSaysSo) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto& c = addDevice(3);
  clipboardRules(a, c, false, false, false);
  a.trust({b.asPeer("Bravo"), c.asPeer("Charlie")});
  connectClipboards(a, b);
  const auto status = a.state().clipboard.status;
  a.model->feature<ClipboardFeature>().prepareClipboardPaste(c.id(), [&](bool ready) { answers_.push_back(ready); });
  EXPECT_EQ(answers_, std::vector<bool>{false}) << "neither continuous nor on paste";
  EXPECT_EQ(a.state().clipboard.status, status);

  // B accepts, but its pasteboard refuses the write.
  b.platform.pasteboard().refuseWrites(true);
  a.platform.pasteboard().copyText("refused there");
  advance(0.5);
  a.model->feature<ClipboardFeature>().prepareClipboardPaste(b.id(), [&](bool ready) { answers_.push_back(ready); });
  advance(0.5);
  EXPECT_EQ(answers_, (std::vector<bool>{false, false}));
  EXPECT_EQ(a.state().clipboard.status, ClipboardStatusLine(ClipboardFeatureStatus::pasteFailed));

  a.model->setListening(false);
  a.model->feature<ClipboardFeature>().prepareClipboardPaste(b.id(), [&](bool ready) { answers_.push_back(ready); });
  EXPECT_EQ(answers_, (std::vector<bool>{false, false, false})) << "not listening";
}

TEST_F(WorkspaceClipboardTest, APeerThatRefusesClipboardContentGetsNoneContinuouslyOrOnPaste) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  clipboardRules(b, a, true, false, true);  // B accepts nothing from A, and says so
  connectClipboards(a, b);
  advance(3);  // the access record comes with the workspace metadata
  ASSERT_TRUE(a.state().workspace.peerAccess.contains(b.id()));
  a.platform.pasteboard().copyText("kept here");
  advance(0.5);
  EXPECT_EQ(b.platform.pasteboard().writeCount(), 0);
  const auto status = a.state().clipboard.status;
  a.model->feature<ClipboardFeature>().prepareClipboardPaste(b.id(), [&](bool ready) { answers_.push_back(ready); });
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(a.state().clipboard.status, status);
}

// With sharing off both ways, or a preference file that could not be read
// (every computer then shares nothing until it is repaired), an open lane
// is not called ready.
TEST_F(WorkspaceClipboardTest, ALaneWithNothingSharedIsNotCalledReady) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged preference file" : "sharing off");
    auto& a = addDevice(damaged ? 3 : 1);
    auto& b = addDevice(damaged ? 4 : 2);
    if (damaged) {
      writeFileAtomically(a.stateFolder() / kPreferencesFile, bytesOf("{ not json"));
    } else {
      clipboardRules(a, b, false, false, false);
    }
    connectPair(a, b);
    for (const auto& [type, port] :
         {std::pair(ClipboardTransferCoordinator::kServiceType, ClipboardTransferCoordinator::kDefaultPort),
          std::pair(FileTransferCoordinator::kServiceType, FileTransferCoordinator::kDefaultPort)}) {
      seesLane(a, b, damaged ? 4 : 2, type, port);
      seesLane(b, a, damaged ? 3 : 1, type, port);
    }
    advance(0.5);
    ASSERT_EQ(a.state().clipboard.connected, State::PeerSet{b.id()});
    EXPECT_EQ(a.state().clipboard.status, ClipboardStatusLine(ClipboardFeatureStatus::nothingShared));
    // Files still go both ways where only the clipboard was turned off.
    EXPECT_EQ(a.state().files.status, FilesStatusLine(damaged ? FilesStatus::nothingShared : FilesStatus::ready));
  }
}

// Without discovery (its daemon stopped), paired computers meet at the
// addresses their pairing stored: the clipboard and file lanes as well as the
// control lane, so a copy still arrives.
TEST_F(WorkspaceClipboardTest, PairedComputersShareTheClipboardAndFilesAtTheirStoredAddressesWithoutDiscovery) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto bAsPeer = b.asPeer("Bravo");
  bAsPeer.setHosts(std::vector<std::string>{deviceAddress(2).toString()});
  auto aAsPeer = a.asPeer("Alpha");
  aAsPeer.setHosts(std::vector<std::string>{deviceAddress(1).toString()});
  a.trust({bAsPeer});
  b.trust({aAsPeer});
  a.start();
  b.start();
  pump();
  advance(2.0);
  ASSERT_EQ(a.state().clipboard.connected, State::PeerSet{b.id()});
  EXPECT_EQ(a.state().files.status, FilesStatusLine(FilesStatus::ready));
  a.platform.pasteboard().copyText("without discovery");
  advance(0.5);
  EXPECT_EQ(text(b), "without discovery");
}

}  // namespace
}  // namespace quandrel::testing
