#pragma once

#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/apps_status.h"

namespace quandrel {

// The English words of the texts of application sharing. AppsStatus::none
// and AppsSharing::available have no words (the empty text).

TextKey english(AppsStatus kind);
TextKey english(AppsSharing kind);

}  // namespace quandrel
