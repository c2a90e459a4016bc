#pragma once

#include <memory>

#include "app/workspace_environment.h"
#include "app/workspace_model.h"

namespace quandrel {

class AppsFeature;
class ArrangementFeature;
class ClipboardFeature;
class DiagnosticsFeature;
class FilesFeature;
class HandoffFeature;
class InputFeature;
class LoginFeature;
class PairingFeature;
class PermissionsFeature;
class PointerFeature;
class PresenceFeature;
class ProximityFeature;
class ScreenViewFeature;
class UpdatesFeature;

// The workspace's features as the composition root made them, for the
// program's shell: it hands each window and page the features it shows, so
// nothing looks a feature up. The kernel owns them too, for the life of the
// process.
struct WorkspaceFeatures {
  std::shared_ptr<DiagnosticsFeature> diagnostics;
  std::shared_ptr<PairingFeature> pairing;
  std::shared_ptr<ClipboardFeature> clipboard;
  std::shared_ptr<FilesFeature> files;
  std::shared_ptr<ScreenViewFeature> view;
  std::shared_ptr<AppsFeature> apps;
  std::shared_ptr<InputFeature> input;
  std::shared_ptr<ArrangementFeature> arrangement;
  std::shared_ptr<PointerFeature> pointer;
  std::shared_ptr<HandoffFeature> handoff;
  std::shared_ptr<PresenceFeature> presence;
  std::shared_ptr<ProximityFeature> proximity;
  std::shared_ptr<PermissionsFeature> permissions;
  std::shared_ptr<UpdatesFeature> updates;
  std::shared_ptr<LoginFeature> login;
};

// The kernel, started, and its features.
struct AssembledWorkspace {
  std::shared_ptr<WorkspaceModel> model;
  WorkspaceFeatures features;
};

// The composition root of the main program: takes the environment with its
// Platform, makes this device's identity, the control lane and the kernel,
// then creates each feature in the system's order, handing it only the
// platform services and the narrow parts of other features it uses, and
// starts the workspace (listening goes on). A platform service this desktop
// lacks leaves its feature behaving as without that capability.
//
// Throws the error of the device identity (Error<DeviceError> or
// Error<FileError>) when it cannot be loaded or created; nothing else makes
// it fail. Main queue only.
AssembledWorkspace assembleWorkspace(WorkspaceEnvironment environment);

}  // namespace quandrel
