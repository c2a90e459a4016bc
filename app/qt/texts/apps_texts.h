#pragma once

#include <string_view>

#include "app/features/apps_texts.h"

namespace quandrel {

// The English words of the texts of application sharing. AppsStatus::none
// and AppsSharing::available have no words (the empty text).

std::string_view english(AppsStatus kind);
std::string_view english(AppsSharing kind);

}  // namespace quandrel
