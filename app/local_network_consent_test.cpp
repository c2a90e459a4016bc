#include <gtest/gtest.h>

#include "app/local_network_consent.h"
#include "platform/fake/fake_native_permission_check.h"
#include "platform/fake/fake_service_discovery.h"

namespace quandrel {
namespace {

using platform::BrowseState;
using platform::DiscoveredService;
using Kind = PrivacySettingsRequest::Kind;

DiscoveredService seen(std::string name) {
  DiscoveredService service;
  service.instanceName = std::move(name);
  service.serviceType = std::string(LocalNetworkConsent::kServiceType);
  service.domain = "local.";
  return service;
}

class LocalNetworkConsentTest : public ::testing::Test {
protected:
  std::shared_ptr<PrivacySettingsRequest> make() {
    return PrivacySettingsRequest::make(privacyOperations(discovery, check, main, clock));
  }

  platform::FakeServiceDiscovery discovery;
  platform::FakeNativePermissionCheck check;
  DrainableMainQueue main;
  ManualScheduler clock{0};
  std::vector<std::optional<bool>> answers;
  std::function<void(std::optional<bool>)> record = [this](std::optional<bool> a) { answers.push_back(a); };
};

TEST_F(LocalNetworkConsentTest, SeeingItsOwnAdvertisementAnswersTrue) {
  auto request = make();
  ASSERT_TRUE(request->begin(Kind::localNetwork, record));
  const auto publications = discovery.publications();
  ASSERT_EQ(publications.size(), 1u);
  EXPECT_EQ(publications[0].serviceType, LocalNetworkConsent::kServiceType);
  EXPECT_TRUE(publications[0].instanceName.starts_with(LocalNetworkConsent::kNamePrefix));
  EXPECT_NE(publications[0].port, 0) << "a real listening port";
  discovery.deliver(LocalNetworkConsent::kServiceType, {seen("permission-someone-else")});
  EXPECT_TRUE(answers.empty()) << "another name is skipped";
  discovery.deliver(LocalNetworkConsent::kServiceType, {seen(publications[0].instanceName)});
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{true});
  EXPECT_FALSE(discovery.publications()[0].active) << "stopped once answered";
  EXPECT_EQ(discovery.activeBrowseCount(), 0u);
  EXPECT_TRUE(check.opened.empty());
}

TEST_F(LocalNetworkConsentTest, ARefusedBrowseAnswersFalseAndOtherTroubleWaitsForTheDeadline) {
  auto request = make();
  request->begin(Kind::localNetwork, record);
  discovery.deliverState(LocalNetworkConsent::kServiceType, BrowseState::waiting, false);
  EXPECT_TRUE(answers.empty());
  discovery.deliverState(LocalNetworkConsent::kServiceType, BrowseState::failed, true);
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{false});

  answers.clear();
  request->begin(Kind::localNetwork, record);
  clock.advance(PrivacySettingsRequest::kDeadline);
  main.drain();
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(discovery.activeBrowseCount(), 0u);
}

TEST_F(LocalNetworkConsentTest, BluetoothOpensItsPaneWithoutAnOutcome) {
  auto request = make();
  request->begin(Kind::bluetooth, record);
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(check.opened, std::vector<std::string>{PrivacySettingsRequest::settingsURL(Kind::bluetooth)});
  EXPECT_FALSE(request->isPending());
}

}  // namespace
}  // namespace quandrel
