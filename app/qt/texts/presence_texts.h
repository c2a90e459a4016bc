#pragma once

#include <string_view>

#include "app/features/presence_texts.h"
#include "app/qt/texts/app_catalogue.h"
#include "engine/presence/closed_lid_keep_awake.h"

namespace quandrel {

// The English words of the texts of keep-awake and closed-lid protection.

TextKey english(PresenceAlert kind);
// The closed-lid protection's status, as the presence slice publishes it.
TextKey english(ClosedLidKeepAwake::Status kind);

}  // namespace quandrel
