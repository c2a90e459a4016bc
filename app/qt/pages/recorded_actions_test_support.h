#pragma once

// Test support: WorkspaceActions that record each call as a line, and the
// window's test fixtures' input.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view_input.h"

namespace quandrel::testing {

// Each call as "name" or "name value...", in order.
class RecordedActions final : public WorkspaceActions {
public:
  std::vector<std::string> calls;
  // The nearby computer and PIN of the last pairWithNearby.
  std::optional<PairingCoordinator::NearbyMac> pairedNearby;

  // The calls so far, emptied.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  void clearError() override { calls.push_back("clearError"); }
  void firstPairingOpened() override { calls.push_back("firstPairingOpened"); }
  void sectionShown(WorkspaceSection section) override {
    calls.push_back("sectionShown " + std::string(rawValue(section)));
  }
  void dismissFirstPairing() override { calls.push_back("dismissFirstPairing"); }
  void pairingSheetShown() override { calls.push_back("pairingSheetShown"); }
  void setPairingRole(PairingRole role) override { calls.push_back("setPairingRole " + roleName(role)); }
  void beginPairing() override { calls.push_back("beginPairing"); }
  void endPairing() override { calls.push_back("endPairing"); }
  void cancelPairingRequest() override { calls.push_back("cancelPairingRequest"); }
  void pairWithAddress(const std::string& address, const std::string& pin) override {
    calls.push_back("pairWithAddress " + address + " " + pin);
  }
  void pairWithNearby(const PairingCoordinator::NearbyMac& computer, const std::string& pin) override {
    pairedNearby = computer;
    calls.push_back("pairWithNearby " + computer.id.toString() + " " + pin);
  }
  void openDownloadPage() override { calls.push_back("openDownloadPage"); }
  void renameLocal(const std::string& name) override { calls.push_back("renameLocal " + name); }
  void setBlocksIncomingControl(bool blocks) override { calls.push_back(flag("setBlocksIncomingControl", blocks)); }
  void setLocalKeepAwake(bool enabled) override { calls.push_back(flag("setLocalKeepAwake", enabled)); }
  void approveClosedLidProtection() override { calls.push_back("approveClosedLidProtection"); }
  void setSeparateControlFocus(bool separate) override { calls.push_back(flag("setSeparateControlFocus", separate)); }
  void openDisplaySettings() override { calls.push_back("openDisplaySettings"); }
  void sendKeyboard(const Uuid& peer) override { calls.push_back("sendKeyboard " + peer.toString()); }
  void setRemoteKeepAwake(const Uuid& peer, bool on) override {
    calls.push_back(flag("setRemoteKeepAwake " + peer.toString(), on));
  }
  void calibrateProximity(const Uuid& peer) override { calls.push_back("calibrateProximity " + peer.toString()); }
  void scanProximity(const Uuid& peer) override { calls.push_back("scanProximity " + peer.toString()); }
  void browseApps(const Uuid& peer) override { calls.push_back("browseApps " + peer.toString()); }
  void setStartAtLogin(bool on) override { calls.push_back(flag("setStartAtLogin", on)); }

private:
  static std::string roleName(PairingRole role) {
    switch (role) {
      case PairingRole::primary:
        return "primary";
      case PairingRole::secondary:
        return "secondary";
      case PairingRole::equal:
        return "equal";
    }
    return {};
  }
  static std::string flag(const std::string& name, bool value) { return name + (value ? " on" : " off"); }
};

}  // namespace quandrel::testing
