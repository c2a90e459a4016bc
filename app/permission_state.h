#pragma once

#include <optional>

#include "app/status/permissions_status.h"
#include "engine/permissions/permission_request_state.h"
#include "engine/permissions/permission_setup_state.h"
#include "engine/permissions/permission_window_presentation.h"
#include "engine/permissions/privacy_settings_request.h"

namespace quandrel {

// What the permission operations publish: the state the permission window
// draws.
struct PermissionsState {
  PermissionStatus permissionStatus = PermissionStatus::unchecked;
  bool permissionSetupPresented = false;
  // The four system grants as last computed.
  PermissionSetupState permissionSnapshot;
  // The native request or screen verification running, with its step.
  PermissionRequestState permissionRequest;
  std::optional<PermissionRecovery> permissionRecoveryMessage;
  // A relaunch that applies a grant has started; the program is quitting.
  bool permissionRestarting = false;
  // Steps whose button now opens the system settings.
  PermissionNavigation permissionNavigation;
  // The privacy request (local network, Bluetooth) running.
  std::optional<PrivacySettingsRequest::Kind> privacyRequestKind;
  // Whether local-network access works; absent while unknown.
  std::optional<bool> networkAccess;
};

}  // namespace quandrel
