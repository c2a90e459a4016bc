#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/handoff_status.h"

namespace quandrel {

// The English words of the texts of the timed hand-offs.

TextKey english(HandoffAlert kind);
TextKey english(HandoffStatus kind);
// A hand-off status line; an edge it names (its value, the edge's raw name)
// is worded with it.
QString text(const UserText<HandoffStatus>& status);

}  // namespace quandrel
