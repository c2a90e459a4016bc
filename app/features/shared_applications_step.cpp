#include "app/features/shared_applications_step.h"

namespace quandrel {

SharedApplicationsStep sharedApplicationsStep(const std::optional<WorkspaceAccess>& previous,
                                              const WorkspaceAccess& current, bool viewConnected) {
  if (!current.sharedApps()) return SharedApplicationsStep::closeAll;
  if (previous && !previous->sharedApps() && viewConnected) return SharedApplicationsStep::browse;
  return SharedApplicationsStep::none;
}

}  // namespace quandrel
