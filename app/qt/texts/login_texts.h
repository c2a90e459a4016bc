#pragma once

#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/login_status.h"

namespace quandrel {

// The English words of the texts of start at login.

TextKey english(LoginStatus kind);
TextKey english(LoginAlert kind);

}  // namespace quandrel
