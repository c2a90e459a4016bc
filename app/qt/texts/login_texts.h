#pragma once

#include <string_view>

#include "app/features/login_texts.h"

namespace quandrel {

// The English words of the texts of start at login.

std::string_view english(LoginStatus kind);
std::string_view english(LoginAlert kind);

}  // namespace quandrel
