#pragma once

#include <memory>

#include "app/workspace_environment.h"
#include "app/workspace_model.h"

namespace quandrel {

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
std::shared_ptr<WorkspaceModel> assembleWorkspace(WorkspaceEnvironment environment);

}  // namespace quandrel
