#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/presence_status.h"
#include "engine/presence/closed_lid_keep_awake.h"

namespace quandrel {

// The English words of the texts of keep-awake and closed-lid protection.

TextKey english(PresenceAlert kind);
// The closed-lid protection's status, as the presence slice publishes it.
TextKey english(ClosedLidKeepAwake::Status kind);
// What closed-lid protection's power helper lacks, by its registration, and
// what to do about it; empty when it lacks nothing (it may start) and before
// the registration was read.
QString closedLidSetupText(std::optional<ClosedLidKeepAwake::Registration> registration);

}  // namespace quandrel
