#pragma once

#include <string_view>

#include "app/features/screen_view_texts.h"

namespace quandrel {

// The English words of the texts of the remote screen.

std::string_view english(ScreenViewAlert kind);

}  // namespace quandrel
