#pragma once

#include <string_view>

#include "app/features/presence_texts.h"

namespace quandrel {

// The English words of the texts of keep-awake and closed-lid protection.

std::string_view english(PresenceAlert kind);

}  // namespace quandrel
