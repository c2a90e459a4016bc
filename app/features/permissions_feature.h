#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/workspace_feature.h"
#include "app/workspace_model.h"
#include "app/workspace_permissions.h"
#include "engine/permissions/permission_setup_resume.h"
#include "platform/bluetooth_radio.h"
#include "platform/native_permission_check.h"
#include "platform/service_discovery.h"

namespace quandrel {

// The grants sharing needs and the permission window's operations: recheck,
// refresh, the rows' requests, Continue, dismissal (WorkspacePermissions,
// reached through `permissions()`), with the native checks and the privacy
// requests they run on. Their state is the published `permissions` slice;
// the shell shows the permission window through
// `permissions().presentation()`. The kernel asks after the grants through
// WorkspacePermissionGate.
class PermissionsFeature final : public WorkspaceFeature, public WorkspacePermissionGate {
public:
  // The Bluetooth permission of proximity, for the Bluetooth row: whether a
  // prompt started from the set-up is pending, read its state again, recheck
  // it without making the system ask. Each may be unset.
  struct Bluetooth {
    std::function<bool()> returnToSetup;
    std::function<void()> refresh;
    std::function<void()> recheck;
  };

  // `check`: none, a desktop whose grants cannot be read (nothing is
  // granted); `listens`: the local network check (none: whether this
  // program can listen for connections, canListenOnLocalNetwork); `radio`:
  // the Bluetooth radio the Bluetooth request answers from.
  PermissionsFeature(WorkspaceContext& context, std::unique_ptr<platform::NativePermissionCheck> check,
                     std::function<bool()> listens, platform::BluetoothRadio* radio, bool launchedFromApplications,
                     std::optional<PermissionSetupResume> resume);

  WorkspacePermissions& permissions() { return *permissions_; }
  const WorkspacePermissions& permissions() const { return *permissions_; }
  // Whether the program is the active application (none: it counts as
  // active). Set by the shell.
  std::function<bool()> applicationActive;
  void setBluetooth(Bluetooth bluetooth) { bluetooth_ = std::move(bluetooth); }
  // Evidence about local network access from elsewhere (the pairing
  // service's browse).
  void networkAccessReported(std::optional<bool> access) { permissions_->networkAccessReported(access); }

  // Offers the first pairing (the pairing feature's claim, given whether the
  // grants are ready, the program is in front and a permission request is
  // pending); true when it was offered. Unset: it never is.
  std::function<bool(bool permissionsReady, bool foreground, bool requestPending)> offerFirstPairing;
  // Once the grants are complete: while listening and the window has not
  // stepped aside for a system prompt, offers the first pairing, and when it
  // is offered the set-up makes way for it. The permission operations call
  // it when the grants are found complete and on Continue.
  void advanceFirstPairing();

  // The window's section a relaunch reopens ("Workspace" or "Settings", the
  // record's strings): the one the record carried, else "Workspace"; the
  // window writes the section it shows.
  const std::string& workspaceSection() const { return workspaceSection_; }
  void setWorkspaceSection(std::string section) { workspaceSection_ = std::move(section); }
  // Where the permission page is scrolled, in points from its top: the
  // record's, else 0; the page writes each new position.
  double permissionScrollOffset() const { return permissionScrollOffset_; }
  void setPermissionScrollOffset(double offset) { permissionScrollOffset_ = offset; }

  // The grants are read at start; the set-up is wanted while one is missing
  // or a relaunch waits for Continue.
  void prepare() override;

  // WorkspacePermissionGate
  bool granted() const override { return permissions_->requiredPermissionsGranted(); }
  bool waitsForContinue() const override { return permissions_->resumeNeedsContinue(); }
  void requireInstallation() override;
  void waitForGrants() override;
  void stopWaiting() override { permissions_->stopRefreshTimer(); }
  void presentSetup() override { permissions_->setSetupPresented(true); }

private:
  std::unique_ptr<platform::NativePermissionCheck> check_;
  bool launchedFromApplications_;
  Bluetooth bluetooth_;
  std::string workspaceSection_;
  double permissionScrollOffset_ = 0;
  std::shared_ptr<WorkspacePermissions> permissions_;
};

}  // namespace quandrel
