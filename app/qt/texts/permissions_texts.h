#pragma once

#include <string_view>

#include "app/features/permissions_texts.h"

namespace quandrel {

// The English words of the texts of the permission set-up.

std::string_view english(PermissionStatus kind);
std::string_view english(PermissionRecovery kind);

}  // namespace quandrel
