#pragma once

#include <string_view>

#include "app/features/handoff_texts.h"

namespace quandrel {

// The English words of the texts of the timed hand-offs.

std::string_view english(HandoffAlert kind);
std::string_view english(HandoffStatus kind);

}  // namespace quandrel
