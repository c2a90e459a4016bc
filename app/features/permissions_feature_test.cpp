#include <gtest/gtest.h>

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
  static std::size_t activeProbes(WorkspaceDevice& device) {
    std::size_t active = 0;
    for (const auto& publication : device.platform.serviceDiscovery().publications()) {
      if (publication.active && publication.instanceName.starts_with(LocalNetworkConsent::kNamePrefix)) ++active;
    }
    return active;
  }
};

TEST_F(WorkspacePermissionsModelTest, AFreshProgramWithEveryGrantStartsSharingUnasked) {
  auto& a = addDevice(1);
  a.start();
  pump();
  EXPECT_EQ(a.state().permissions.permissionSnapshot, (PermissionSetupState{true, true, true, true}));
  EXPECT_EQ(a.state().permissions.networkAccess, true) << "the local network check found its own advertisement";
  EXPECT_EQ(a.state().permissions.permissionStatus, PermissionStatus::ready);
  EXPECT_FALSE(a.state().permissions.permissionSetupPresented);
  EXPECT_FALSE(a.state().permissions.permissionRecoveryMessage);
  EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);
  EXPECT_EQ(activeProbes(a), 0u) << "the check's advertisement ends with its answer";
  EXPECT_FALSE(a.model->preferences().localNetworkAccessRequested) << "nobody was asked, nothing is saved";
  EXPECT_TRUE(a.platform.nativePermissionCheck().requests.empty());
}

TEST_F(WorkspacePermissionsModelTest, LocalNetworkUnansweredWaitsUntilRequestAccessFindsIt) {
  auto& a = addDevice(1);
  a.localNetworkSeen = false;
  a.start();
  pump();
  EXPECT_EQ(a.state().permissions.privacyRequestKind, Kind::localNetwork) << "the row says Checking";
  EXPECT_TRUE(a.state().permissions.permissionSetupPresented);
  EXPECT_EQ(a.state().workspace.status, ConnectionStatus(WorkspaceStatus::completePermissions));
  advance(PrivacySettingsRequest::kDeadline + 1, 0.5);
  EXPECT_FALSE(a.state().permissions.privacyRequestKind);
  EXPECT_FALSE(a.state().permissions.networkAccess);
  EXPECT_EQ(a.state().permissions.permissionRecoveryMessage, PermissionRecovery::allowLocalNetwork);
  EXPECT_FALSE(sharing(a));
  advance(5, 0.5);
  EXPECT_EQ(activeProbes(a), 0u) << "no further check starts by itself";

  // The person presses Request Access; this time the check finds itself.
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

TEST_F(WorkspacePermissionsModelTest, ListeningOffAndOnVerifiesTheLocalNetworkAgain) {
  auto& a = addDevice(1);
  a.start();
  pump();
  ASSERT_TRUE(sharing(a));
  a.model->setListening(false);
  pump();
  EXPECT_FALSE(a.state().permissions.networkAccess) << "the pairing browse that knew it has ended";
  a.model->setListening(true);
  EXPECT_FALSE(sharing(a));
  advance(1.1);
  EXPECT_EQ(a.state().permissions.networkAccess, true);
  EXPECT_TRUE(sharing(a)) << ::testing::PrintToString(a.state().workspace.status);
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
