#pragma once

#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/permissions_status.h"

namespace quandrel {

// The English words of the texts of the permission set-up.

TextKey english(PermissionStatus kind);
TextKey english(PermissionRecovery kind);

}  // namespace quandrel
