#pragma once

#include "app/qt/workspace_view_input.h"
#include "app/workspace_assembly.h"

namespace quandrel {

class WorkspaceModel;

// What the workspace window shows now of `model` and its `features` (the
// shell fills in what only it knows: the update controller's state, the
// desktop's facts).
WorkspaceViewInput workspaceViewInput(const WorkspaceModel& model, const WorkspaceFeatures& features);

}  // namespace quandrel
