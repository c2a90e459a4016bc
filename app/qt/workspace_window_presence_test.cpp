// The workspace window's presence parts (the proximity block under a
// watched device and the "Keep Awake" switch of a connected one), on Qt's
// offscreen platform (the program's test main in app_qt_test.cpp sets it up).

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/qt/workspace_window.h"
#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel {
namespace {

TEST(WorkspaceWindowPresenceTest, ProximityBlockOnlyForWatchedPeersAndAPressNamesItsPeer) {
  WorkspaceWindow window(AppLocalization::shared(), UserDefaults::standard());
  const auto watched = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
  const auto other = *Uuid::fromString("21111111-2222-4333-8444-555555555555");
  WorkspaceState state;
  state.workspace.peers = {TrustedPeer(watched, "Studio", Bytes{1}, false), TrustedPeer(other, "Laptop", Bytes{2}, false)};
  state.workspace.connected = {watched, other};
  window.render(state);
  EXPECT_EQ(window.proximityView(watched), nullptr);

  WorkspaceWindow::PeerProximity shown;
  shown.status = ProximityStatus::away;
  shown.diagnostics.connected = true;
  shown.diagnostics.signalStatus = ProximitySignalStatus::noResult;
  shown.diagnostics.thresholds = UserText(ProximityThresholdStatus::limits, {"-65", "-75"});
  window.renderProximity({{watched, shown}});
  ASSERT_NE(window.proximityView(watched), nullptr);
  EXPECT_EQ(window.proximityView(other), nullptr);
  EXPECT_EQ(window.proximityView(watched)->signalLine().text(), "No Bluetooth scan result yet");
  bool statusShown = false;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    statusShown |= label->text() == "Bluetooth: away (estimated)" && label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(statusShown);

  std::vector<Uuid> calibrated;
  std::vector<Uuid> scanned;
  QObject::connect(&window, &WorkspaceWindow::proximityCalibrationRequested,
                   [&](const Uuid& peer) { calibrated.push_back(peer); });
  QObject::connect(&window, &WorkspaceWindow::proximityScanRequested, [&](const Uuid& peer) { scanned.push_back(peer); });
  window.proximityView(watched)->calibrateButton().click();
  window.proximityView(watched)->scanButton().click();
  EXPECT_EQ(calibrated, std::vector<Uuid>{watched});
  EXPECT_EQ(scanned, std::vector<Uuid>{watched});

  // Rows rebuilt for a new connection state or language keep the block's
  // lines; a peer no longer watched loses its block.
  state.workspace.connected = {other};
  window.render(state);
  window.retranslate();
  ASSERT_NE(window.proximityView(watched), nullptr);
  EXPECT_EQ(window.proximityView(watched)->signalLine().text(), "No Bluetooth scan result yet");
  window.renderProximity({});
  EXPECT_EQ(window.proximityView(watched), nullptr);
}

TEST(WorkspaceWindowPresenceTest, KeepAwakeSwitchShowsTheModelsValueAndReportsClicks) {
  WorkspaceWindow window(AppLocalization::shared(), UserDefaults::standard());
  const auto kept = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
  const auto away = *Uuid::fromString("21111111-2222-4333-8444-555555555555");
  WorkspaceState state;
  state.workspace.peers = {TrustedPeer(kept, "Studio", Bytes{1}, false), TrustedPeer(away, "Laptop", Bytes{2}, false)};
  state.workspace.connected = {kept};
  window.render(state);
  std::vector<std::pair<Uuid, bool>> asked;
  QObject::connect(&window, &WorkspaceWindow::keepAwakeToggled,
                   [&](const Uuid& peer, bool on) { asked.emplace_back(peer, on); });
  window.renderKeepAwake({{kept, {true, true}}});
  ASSERT_NE(window.keepAwakeSwitch(kept), nullptr);
  EXPECT_EQ(window.keepAwakeSwitch(away), nullptr) << "only connected devices can be asked";
  QCheckBox& toggle = *window.keepAwakeSwitch(kept);
  EXPECT_EQ(toggle.text(), "Keep Awake");
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_TRUE(asked.empty()) << "showing the model's value is no click";

  toggle.click();
  EXPECT_EQ(asked, (std::vector<std::pair<Uuid, bool>>{{kept, false}}));
  window.renderKeepAwake({{kept, {true, true}}});
  EXPECT_TRUE(toggle.isChecked()) << "the switch follows the model, not the click";

  // A device kept awake by its screen hand-off shows on and cannot be switched.
  window.renderKeepAwake({{kept, {true, false}}});
  EXPECT_FALSE(toggle.isEnabled());
  window.retranslate();
  ASSERT_NE(window.keepAwakeSwitch(kept), nullptr);
  EXPECT_TRUE(window.keepAwakeSwitch(kept)->isChecked());
  EXPECT_FALSE(window.keepAwakeSwitch(kept)->isEnabled());
}

}  // namespace
}  // namespace quandrel
