#include "app/qt/pages/workspace_actions.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/features/apps_feature.h"
#include "app/features/handoff_feature.h"
#include "app/features/login_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/qt/pages/display_settings.h"
#include "app/workspace_model.h"
#include "engine/pairing/quandrel_build.h"

namespace quandrel {

void ModelWorkspaceActions::clearError() { model_.dismissError(); }

void ModelWorkspaceActions::firstPairingOpened() { model_.feature<PairingFeature>().firstPairingOpened(); }

void ModelWorkspaceActions::sectionShown(WorkspaceSection section) {
  model_.feature<PermissionsFeature>().setWorkspaceSection(std::string(rawValue(section)));
}

void ModelWorkspaceActions::dismissFirstPairing() { model_.feature<PairingFeature>().dismissFirstPairing(); }

void ModelWorkspaceActions::pairingSheetShown() { model_.feature<PairingFeature>().pairingSheetShown(); }

void ModelWorkspaceActions::setPairingRole(PairingRole role) { model_.feature<PairingFeature>().setPairingRole(role); }

void ModelWorkspaceActions::beginPairing() { model_.feature<PairingFeature>().beginPairing(); }

void ModelWorkspaceActions::endPairing() { model_.feature<PairingFeature>().endPairing(); }

void ModelWorkspaceActions::cancelPairingRequest() { model_.feature<PairingFeature>().cancelPairingRequest(); }

void ModelWorkspaceActions::pairWithAddress(const std::string& address, const std::string& pin) {
  model_.feature<PairingFeature>().pair(address, pin);
}

void ModelWorkspaceActions::pairWithNearby(const PairingCoordinator::NearbyMac& computer, const std::string& pin) {
  model_.feature<PairingFeature>().pair(computer, pin);
}

void ModelWorkspaceActions::openDownloadPage() {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(QuandrelBuild::downloadPage())));
}

void ModelWorkspaceActions::renameLocal(const std::string& name) { model_.feature<PairingFeature>().renameLocal(name); }

void ModelWorkspaceActions::setBlocksIncomingControl(bool blocks) { model_.setBlocksIncomingControl(blocks); }

void ModelWorkspaceActions::setLocalKeepAwake(bool enabled) {
  model_.feature<PresenceFeature>().changeLocalKeepAwake(enabled);
}

void ModelWorkspaceActions::approveClosedLidProtection() { model_.feature<PresenceFeature>().allowClosedLidHelper(); }

void ModelWorkspaceActions::setSeparateControlFocus(bool separate) {
  model_.feature<ScreenViewFeature>().setSeparateControlFocus(separate);
}

void ModelWorkspaceActions::openDisplaySettings() { quandrel::openDisplaySettings(); }

void ModelWorkspaceActions::sendKeyboard(const Uuid& peer) {
  model_.feature<HandoffFeature>().startKeyboardControl(peer);
}

void ModelWorkspaceActions::setRemoteKeepAwake(const Uuid& peer, bool on) {
  model_.feature<PresenceFeature>().editRemoteKeepAwake(peer, on, true);
}

void ModelWorkspaceActions::calibrateProximity(const Uuid& peer) {
  model_.feature<ProximityFeature>().calibrateProximity(peer);
}

void ModelWorkspaceActions::scanProximity(const Uuid& peer) { model_.feature<ProximityFeature>().scanProximity(peer); }

void ModelWorkspaceActions::browseApps(const Uuid& peer) { model_.feature<AppsFeature>().browseApps(peer); }

void ModelWorkspaceActions::setStartAtLogin(bool on) { model_.feature<LoginFeature>().setStartAtLogin(on); }

}  // namespace quandrel
