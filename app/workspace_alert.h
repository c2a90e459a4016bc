#pragma once

#include <variant>

#include "app/features/arrangement_texts.h"
#include "app/features/handoff_texts.h"
#include "app/features/login_texts.h"
#include "app/features/pairing_texts.h"
#include "app/features/presence_texts.h"
#include "app/features/screen_view_texts.h"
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
