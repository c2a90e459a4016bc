#include "app/bluetooth_consent.h"

#include <gtest/gtest.h>

#include "app/local_network_consent.h"
#include "platform/fake/fake_bluetooth_radio.h"
#include "platform/fake/fake_native_permission_check.h"

namespace quandrel {
namespace {

using platform::BluetoothAuthorization;
using platform::BluetoothRadioState;
using Kind = PrivacySettingsRequest::Kind;

class BluetoothConsentTest : public ::testing::Test {
protected:
  std::shared_ptr<PrivacySettingsRequest> make(platform::BluetoothRadio* withRadio) {
    return PrivacySettingsRequest::make(privacyOperations(check, main, clock, withRadio));
  }

  platform::FakeBluetoothRadio radio;
  platform::FakeNativePermissionCheck check;
  DrainableMainQueue main;
  ManualScheduler clock{0};
  std::vector<std::optional<bool>> answers;
  std::function<void(std::optional<bool>)> record = [this](std::optional<bool> a) { answers.push_back(a); };
};

TEST_F(BluetoothConsentTest, TheRadiosFirstReportAnswersAndOpensThePane) {
  auto request = make(&radio);
  ASSERT_TRUE(request->begin(Kind::bluetooth, record));
  EXPECT_TRUE(answers.empty()) << "nothing before the radio reports";
  EXPECT_EQ(radio.liveScanners(), 1u);
  EXPECT_TRUE(request->isPending());

  radio.setScannerState(BluetoothRadioState::unsupported);
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(check.opened, std::vector<std::string>{PrivacySettingsRequest::settingsURL(Kind::bluetooth)});
  EXPECT_FALSE(request->isPending());
  EXPECT_EQ(radio.liveScanners(), 0u) << "the scanner ends with the request";
  EXPECT_EQ(radio.scanners().front()->scans, 0) << "it never scans";
}

TEST_F(BluetoothConsentTest, AnUndecidedAuthorizationWaitsForTheDecisionOrTheDeadline) {
  radio.authorization_ = BluetoothAuthorization::notDetermined;
  auto request = make(&radio);
  request->begin(Kind::bluetooth, record);
  radio.setScannerState(BluetoothRadioState::poweredOn);
  EXPECT_TRUE(answers.empty());
  radio.authorization_ = BluetoothAuthorization::denied;
  radio.setScannerState(BluetoothRadioState::unauthorized);
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});

  // Never decided: the deadline answers, and the scanner goes.
  answers.clear();
  radio.authorization_ = BluetoothAuthorization::notDetermined;
  request->begin(Kind::bluetooth, record);
  radio.setScannerState(BluetoothRadioState::poweredOn);
  clock.advance(PrivacySettingsRequest::kDeadline);
  main.drain();
  EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(radio.liveScanners(), 0u);
}

TEST_F(BluetoothConsentTest, CancellingEndsTheScannerWithoutAnAnswer) {
  auto request = make(&radio);
  request->begin(Kind::bluetooth, record);
  request->cancel();
  EXPECT_EQ(radio.liveScanners(), 0u);
  radio.setScannerState(BluetoothRadioState::poweredOn);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(check.opened.empty());
}

}  // namespace
}  // namespace quandrel
