#include "app/qt/pages/workspace_view_state.h"

#include "engine/permissions/permission_setup_resume.h"

namespace quandrel {

std::string_view rawValue(WorkspaceSection section) {
  switch (section) {
    case WorkspaceSection::workspace:
      return PermissionSetupResume::kWorkspaceSection;
    case WorkspaceSection::settings:
      return PermissionSetupResume::kSettingsSection;
  }
  return PermissionSetupResume::kWorkspaceSection;
}

WorkspaceSection sectionFromRawValue(std::string_view raw) {
  return raw == PermissionSetupResume::kSettingsSection ? WorkspaceSection::settings : WorkspaceSection::workspace;
}

}  // namespace quandrel
