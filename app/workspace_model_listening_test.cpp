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
  EXPECT_TRUE(a.state().listening);
  EXPECT_TRUE(a.state().permissionSetupPresented);
  EXPECT_EQ(a.state().status, "Complete permissions to start sharing");
  EXPECT_TRUE(a.state().connected.empty()) << "no lane but pairing runs without the permissions";

  a.platform.nativePermissionCheck().posting = true;
  advance(1.1);  // the next once-a-second refresh starts the engines
  advance(12);   // the peer's back-off, then the connection
  EXPECT_EQ(a.state().connected, PeerSet{b.id()});
  EXPECT_TRUE(a.state().pointerRuntimeEnabled);
}

TEST_F(WorkspaceListeningTest, StartingTwiceStartsNothingTwiceAndStoppingEndsEverything) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->setListening(true);
  advance(1);
  EXPECT_EQ(a.state().connected, PeerSet{b.id()}) << "a second start leaves the running lanes alone";

  a.model->setListening(false);
  pump();
  EXPECT_FALSE(a.state().listening);
  EXPECT_FALSE(a.state().pointerRuntimeEnabled);
  EXPECT_TRUE(a.state().connected.empty());
  EXPECT_TRUE(a.state().sharingScreen.empty());
  EXPECT_TRUE(a.state().receivingClipboard.empty());
  EXPECT_EQ(a.state().status, "Connections are stopped");
  EXPECT_EQ(a.state().peers.size(), 1u) << "a stop keeps the paired devices";
  advance(30);
  EXPECT_TRUE(a.state().connected.empty()) << "no timer or lane starts anything again";
}

TEST_F(WorkspaceListeningTest, PausingPointerSharingKeepsTheLanesAndResumingSaysWhatItWaitsFor) {
  auto& a = addDevice(1);
  a.start();
  pump();
  a.model->stopInput();
  EXPECT_FALSE(a.state().pointerRuntimeEnabled);
  EXPECT_EQ(a.state().pointerStatus, "Pointer handoff is stopped");
  a.model->resumeInput();
  EXPECT_TRUE(a.state().pointerRuntimeEnabled);
  EXPECT_EQ(a.state().pointerStatus, "Waiting for a paired Mac");
  a.model.reset();

  auto& c = addDevice(3);
  auto& d = addDevice(4);
  connectPair(c, d);
  c.model->stopInput();
  pump();
  EXPECT_EQ(c.state().connected, PeerSet{d.id()});
  c.model->resumeInput();
  EXPECT_EQ(c.state().pointerStatus, "Preparing shared workspace edges\u2026");
}

}  // namespace
}  // namespace quandrel::testing
