#include "app/local_network_consent.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_native_permission_check.h"

namespace quandrel {
namespace {

using Kind = PrivacySettingsRequest::Kind;

class LocalNetworkConsentTest : public ::testing::Test {
protected:
  std::shared_ptr<PrivacySettingsRequest> make(std::function<bool()> listens = canListenOnLocalNetwork) {
    return PrivacySettingsRequest::make(privacyOperations(check, main, clock, nullptr, std::move(listens)));
  }

  platform::FakeNativePermissionCheck check;
  DrainableMainQueue main;
  ManualScheduler clock{0};
  std::vector<std::optional<bool>> answers;
  std::function<void(std::optional<bool>)> record = [this](std::optional<bool> a) { answers.push_back(a); };
};

// No service discovery takes part: the check is whether the program can
// listen, answered at once, with no pane opened and nothing left running.
TEST_F(LocalNetworkConsentTest, BeingAbleToListenAnswersTrueAtOnce) {
  EXPECT_TRUE(canListenOnLocalNetwork()) << "this test machine lets a program listen";
  auto request = make();
  ASSERT_TRUE(request->begin(Kind::localNetwork, record));
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{true});
  EXPECT_FALSE(request->isPending());
  EXPECT_TRUE(check.opened.empty());
}

TEST_F(LocalNetworkConsentTest, ASocketTheSystemRefusesAnswersWithoutAnOutcome) {
  auto request = make([] { return false; });
  ASSERT_TRUE(request->begin(Kind::localNetwork, record));
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_FALSE(request->isPending());
  clock.advance(PrivacySettingsRequest::kDeadline);
  main.drain();
  EXPECT_EQ(answers.size(), 1u) << "no deadline was left armed";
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
