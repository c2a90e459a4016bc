#pragma once

#include <memory>

#include "app/qt/pages/workspace_actions.h"
#include "app/workspace_assembly.h"

namespace quandrel {

class UpdateController;
class WorkspaceModel;

// The window's actions on the workspace's kernel and its features, as the
// composition root made them: each feature's interface is a small adapter
// that calls that feature alone. The model and the features outlive this
// object. GUI thread only.
class WorkspaceFeatureActions {
public:
  // `updates`: none without an update controller (the update actions of this
  // computer then do nothing).
  WorkspaceFeatureActions(WorkspaceModel& model, const WorkspaceFeatures& features,
                          std::shared_ptr<UpdateController> updates);
  ~WorkspaceFeatureActions();
  WorkspaceFeatureActions(const WorkspaceFeatureActions&) = delete;
  WorkspaceFeatureActions& operator=(const WorkspaceFeatureActions&) = delete;

  // Every feature's actions, for the window to hand to its pages.
  WorkspaceActions actions() const;

private:
  std::unique_ptr<WorkspaceSettingsActions> settings_;
  std::unique_ptr<PairingActions> pairing_;
  std::unique_ptr<PresenceActions> presence_;
  std::unique_ptr<ArrangementActions> arrangement_;
  std::unique_ptr<PointerActions> pointer_;
  std::unique_ptr<HandoffActions> handoff_;
  std::unique_ptr<ScreenViewActions> screen_;
  std::unique_ptr<ProximityActions> proximity_;
  std::unique_ptr<ClipboardActions> clipboard_;
  std::unique_ptr<FilesActions> files_;
  std::unique_ptr<AppsActions> apps_;
  std::unique_ptr<LoginActions> login_;
  std::unique_ptr<PermissionsActions> permissions_;
  std::unique_ptr<DiagnosticsActions> diagnostics_;
  std::unique_ptr<UpdatesActions> updates_;
};

}  // namespace quandrel
