#include <gtest/gtest.h>

#include "app/features/pairing_feature.h"
#include "app/local_network_consent.h"
#include "app/workspace_model.h"
#include "app/workspace_test_support.h"

namespace quandrel::testing {
namespace {

using Kind = PrivacySettingsRequest::Kind;

class WorkspacePermissionsModelTest : public WorkspaceTest {
protected:
  static bool sharing(const WorkspaceDevice& device) {
    return device.state().workspace.status != ConnectionStatus(WorkspaceStatus::completePermissions) &&
           device.state().workspace.status != ConnectionStatus(WorkspaceStatus::stopped);
  }
};

TEST_F(WorkspacePermissionsModelTest, AFreshProgramWithEveryGrantStartsSharingUnasked) {
  auto& a = addDevice(1);
  a.start();
  pump();
  EXPECT_EQ(a.state().permissions.permissionSnapshot, (PermissionSetupState{true, true, true, true}));
  EXPECT_EQ(a.state().permissions.networkAccess, true) << "the local network check could listen";
  EXPECT_EQ(a.state().permissions.permissionStatus, PermissionStatus::ready);
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
  EXPECT_FALSE(a.state().permissions.permissionRecoveryMessage);
  EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);
  EXPECT_FALSE(a.model->preferences().localNetworkAccessRequested) << "nobody was asked, nothing is saved";
  EXPECT_TRUE(a.platform.nativePermissionCheck().requests.empty());
}

TEST_F(WorkspacePermissionsModelTest, AProgramThatCannotListenWaitsUntilRequestAccessFindsItCan) {
  auto& a = addDevice(1);
  a.localNetworkSeen = false;
  a.start();
  pump();
  EXPECT_TRUE(a.state().permissions.permissionSetupPresented);
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::completePermissions));
  EXPECT_FALSE(a.state().permissions.privacyRequestKind) << "answered at once";
  EXPECT_FALSE(a.state().permissions.networkAccess);
  EXPECT_EQ(a.state().permissions.permissionRecoveryMessage, PermissionRecovery::allowLocalNetwork);
  EXPECT_FALSE(sharing(a));

  // The person presses Request Access; this time the program can listen.
  a.seeLocalNetwork();
  a.model->feature<PermissionsFeature>().permissions().requestPrivacySettings(Kind::localNetwork, true);
  pump();
  EXPECT_EQ(a.state().permissions.networkAccess, true);
  EXPECT_FALSE(a.state().permissions.permissionRecoveryMessage);
  EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);
  // Back at the window, Continue closes it.
  a.model->feature<PermissionsFeature>().permissions().presentation().resumeByUser();
  a.model->feature<PermissionsFeature>().permissions().requestRequiredPermissions(std::nullopt);
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
  EXPECT_TRUE(sharing(a));
}

// Service discovery is not a permission here: its browse ending, stopping or
// losing the daemon leaves local network access as it was, and sharing goes on.
TEST_F(WorkspacePermissionsModelTest, DiscoveryComingAndGoingIsNotAboutLocalNetworkAccess) {
  auto& a = addDevice(1);
  a.start();
  pump();
  ASSERT_TRUE(sharing(a));
  // Listening off and on verifies the local network again, by listening.
  a.model->setListening(false);
  pump();
  a.model->setListening(true);
  advance(1.1);
  EXPECT_EQ(a.state().permissions.networkAccess, true);
  EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);

  for (auto state : {platform::BrowseState::waiting, platform::BrowseState::failed}) {
    a.platform.serviceDiscovery().deliverState("_quandrel-pair._tcp", state);
    advance(3, 0.5);
    EXPECT_EQ(a.state().permissions.networkAccess, true);
    EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
    EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);
  }
  // The window says once that discovery is off and how to turn it on.
  advance(PairingFeature::kDiscoveryOffDelay, 0.5);
  EXPECT_EQ(a.state().error, WorkspaceAlert(UserText<DesktopNotice>(DesktopNotice::discoveryOff)));
}

TEST_F(WorkspacePermissionsModelTest, AMissingGrantHoldsSharingAndDismissalStopsListening) {
  auto& a = addDevice(1);
  a.platform.nativePermissionCheck().monitor = false;
  a.start();
  pump();
  EXPECT_FALSE(a.state().permissions.permissionSnapshot.listening);
  EXPECT_TRUE(a.state().permissions.permissionSetupPresented);
  EXPECT_EQ(a.state().permissions.permissionStatus, PermissionStatus::incomplete);
  advance(3);
  EXPECT_FALSE(sharing(a));

  a.model->feature<PermissionsFeature>().permissions().dismissPermissionSetup();
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
  EXPECT_FALSE(a.state().workspace.listening);
  advance(3);
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented) << "the refresh stopped with listening";
}

}  // namespace
}  // namespace quandrel::testing
