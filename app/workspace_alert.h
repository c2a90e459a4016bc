#pragma once

#include <variant>

#include "app/status/arrangement_status.h"
#include "app/status/handoff_status.h"
#include "app/status/login_status.h"
#include "app/status/pairing_status.h"
#include "app/status/presence_status.h"
#include "app/status/screen_view_status.h"
#include "app/workspace_texts.h"
#include "runtime/user_text.h"

namespace quandrel {

// The one error text the workspace window's alert shows: an alert of one
// part of the workspace with its values. Each part adds its enumeration
// here.
using WorkspaceAlert =
    std::variant<UserText<SettingsAlert>, UserText<PairingAlert>, UserText<ArrangementAlert>, UserText<HandoffAlert>,
                 UserText<ScreenViewAlert>, UserText<PresenceAlert>, UserText<LoginAlert>, UserText<DesktopNotice>>;

}  // namespace quandrel
