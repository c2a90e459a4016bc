#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"

namespace quandrel::testing {
namespace {

using PeerSet = WorkspaceState::PeerSet;

class WorkspaceListeningTest : public WorkspaceTest {};

TEST_F(WorkspaceListeningTest, MissingPermissionsHoldTheLanesUntilTheRecheckFindsThemGranted) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  // Synthesized input cannot be posted yet.
  a.platform.nativePermissionCheck().posting = false;
  connectPair(a, b);
  advance(3);
  EXPECT_TRUE(a.state().workspace.listening);
  EXPECT_TRUE(a.state().permissions.permissionSetupPresented);
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::completePermissions));
  EXPECT_TRUE(a.state().workspace.connected.empty()) << "no lane but pairing runs without the permissions";

  a.platform.nativePermissionCheck().posting = true;
  advance(1.1);  // the next once-a-second refresh starts the engines
  advance(12);   // the peer's back-off, then the connection
  EXPECT_EQ(a.state().workspace.connected, PeerSet{b.id()});
  EXPECT_TRUE(a.state().workspace.pointerRuntimeEnabled);
}

TEST_F(WorkspaceListeningTest, StartingTwiceStartsNothingTwiceAndStoppingEndsEverything) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->setListening(true);
  advance(1);
  EXPECT_EQ(a.state().workspace.connected, PeerSet{b.id()}) << "a second start leaves the running lanes alone";

  a.model->setListening(false);
  pump();
  EXPECT_FALSE(a.state().workspace.listening);
  EXPECT_FALSE(a.state().workspace.pointerRuntimeEnabled);
  EXPECT_TRUE(a.state().workspace.connected.empty());
  EXPECT_TRUE(a.state().rules.sharingScreen.empty());
  EXPECT_TRUE(a.state().rules.receivingClipboard.empty());
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::stopped));
  EXPECT_EQ(a.state().workspace.peers.size(), 1u) << "a stop keeps the paired devices";
  advance(30);
  EXPECT_TRUE(a.state().workspace.connected.empty()) << "no timer or lane starts anything again";
}

TEST_F(WorkspaceListeningTest, PausingPointerSharingKeepsTheLanesAndResumingSaysWhatItWaitsFor) {
  auto& a = addDevice(1);
  a.start();
  pump();
  a.model->stopInput();
  EXPECT_FALSE(a.state().workspace.pointerRuntimeEnabled);
  EXPECT_EQ(a.state().pointer.status, PointerStatusLine(PointerStatus::stopped));
  a.model->resumeInput();
  EXPECT_TRUE(a.state().workspace.pointerRuntimeEnabled);
  EXPECT_EQ(a.state().pointer.status, PointerStatusLine(PointerStatus::waitingForConnection));
  a.model.reset();

  auto& c = addDevice(3);
  auto& d = addDevice(4);
  connectPair(c, d);
  c.model->stopInput();
  pump();
  EXPECT_EQ(c.state().workspace.connected, PeerSet{d.id()});
  c.model->resumeInput();
  EXPECT_EQ(c.state().pointer.status, PointerStatusLine(PointerStatus::preparingEdges));
}

}  // namespace
}  // namespace quandrel::testing
