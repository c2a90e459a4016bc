#pragma once

#include <string_view>

#include "app/features/login_texts.h"
#include "app/qt/texts/app_catalogue.h"

namespace quandrel {

// The English words of the texts of start at login.

TextKey english(LoginStatus kind);
TextKey english(LoginAlert kind);

}  // namespace quandrel
