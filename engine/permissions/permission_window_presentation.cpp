#include "engine/permissions/permission_window_presentation.h"

namespace quandrel {

void PermissionWindowPresentation::setRequested(bool value) {
  if (value == requested_) return;
  // While a system prompt has the foreground, showing waits for the user.
  if (value && yielded_) return;
  requested_ = value;
  setSetupVisible(value);
}

}  // namespace quandrel
