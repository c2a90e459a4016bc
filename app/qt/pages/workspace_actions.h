#pragma once

#include <string>
#include <string_view>

#include "app/qt/pages/workspace_view_state.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/transport/pairing_role.h"
#include "runtime/uuid.h"

namespace quandrel {

class WorkspaceModel;

// What the workspace window asks of the workspace: each action the person
// takes in it is exactly one call here, and each call is one operation of a
// feature (ModelWorkspaceActions). The window never changes the model's
// state any other way; what an action achieves comes back through the
// model's published state. GUI thread only.
class WorkspaceActions {
public:
  virtual ~WorkspaceActions() = default;

  // --- the window ---
  // The alert was dismissed: the model's error goes.
  virtual void clearError() = 0;
  // The window opened the first-pairing flow the model asked for.
  virtual void firstPairingOpened() = 0;
  // The window shows `section` (a relaunch reopens it).
  virtual void sectionShown(WorkspaceSection section) = 0;

  // --- pairing ---
  // "Start Pairing": the first-pairing offer is no longer wanted.
  virtual void dismissFirstPairing() = 0;
  // The add-device sheet appeared.
  virtual void pairingSheetShown() = 0;
  virtual void setPairingRole(PairingRole role) = 0;
  // Opens a pairing window (a new PIN) with the chosen role.
  virtual void beginPairing() = 0;
  // Closes the pairing window and any exchange.
  virtual void endPairing() = 0;
  virtual void cancelPairingRequest() = 0;
  virtual void pairWithAddress(const std::string& address, const std::string& pin) = 0;
  virtual void pairWithNearby(const PairingCoordinator::NearbyMac& computer, const std::string& pin) = 0;
  virtual void openDownloadPage() = 0;

  // --- this computer ---
  virtual void renameLocal(const std::string& name) = 0;
  virtual void setBlocksIncomingControl(bool blocks) = 0;
  virtual void setLocalKeepAwake(bool enabled) = 0;
  virtual void approveClosedLidProtection() = 0;
  virtual void setSeparateControlFocus(bool separate) = 0;
  virtual void openDisplaySettings() = 0;

  // --- a paired computer ---
  virtual void sendKeyboard(const Uuid& peer) = 0;
  virtual void setRemoteKeepAwake(const Uuid& peer, bool on) = 0;
  virtual void calibrateProximity(const Uuid& peer) = 0;
  virtual void scanProximity(const Uuid& peer) = 0;
  // Asks the computer again for the applications it shares.
  virtual void browseApps(const Uuid& peer) = 0;

  // --- settings ---
  virtual void setStartAtLogin(bool on) = 0;
};

// The actions on the program's workspace model, which outlives this object.
class ModelWorkspaceActions final : public WorkspaceActions {
public:
  explicit ModelWorkspaceActions(WorkspaceModel& model) : model_(model) {}

  void clearError() override;
  void firstPairingOpened() override;
  void sectionShown(WorkspaceSection section) override;
  void dismissFirstPairing() override;
  void pairingSheetShown() override;
  void setPairingRole(PairingRole role) override;
  void beginPairing() override;
  void endPairing() override;
  void cancelPairingRequest() override;
  void pairWithAddress(const std::string& address, const std::string& pin) override;
  void pairWithNearby(const PairingCoordinator::NearbyMac& computer, const std::string& pin) override;
  void openDownloadPage() override;
  void renameLocal(const std::string& name) override;
  void setBlocksIncomingControl(bool blocks) override;
  void setLocalKeepAwake(bool enabled) override;
  void approveClosedLidProtection() override;
  void setSeparateControlFocus(bool separate) override;
  void openDisplaySettings() override;
  void sendKeyboard(const Uuid& peer) override;
  void setRemoteKeepAwake(const Uuid& peer, bool on) override;
  void calibrateProximity(const Uuid& peer) override;
  void scanProximity(const Uuid& peer) override;
  void browseApps(const Uuid& peer) override;
  void setStartAtLogin(bool on) override;

private:
  WorkspaceModel& model_;
};

}  // namespace quandrel
