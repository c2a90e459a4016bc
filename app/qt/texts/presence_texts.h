#pragma once

#include <string_view>

#include "app/features/presence_texts.h"
#include "engine/presence/closed_lid_keep_awake.h"

namespace quandrel {

// The English words of the texts of keep-awake and closed-lid protection.

std::string_view english(PresenceAlert kind);
// The closed-lid protection's status, as the presence slice publishes it.
std::string_view english(ClosedLidKeepAwake::Status kind);

}  // namespace quandrel
