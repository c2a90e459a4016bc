#pragma once

#include <string_view>

#include "app/features/handoff_texts.h"
#include "app/qt/texts/app_catalogue.h"

namespace quandrel {

// The English words of the texts of the timed hand-offs.

TextKey english(HandoffAlert kind);
TextKey english(HandoffStatus kind);

}  // namespace quandrel
