#pragma once

#include <string_view>

namespace quandrel {

// User texts that several parts of the workspace model show.

// A sharing setting's change that could not be stored: the old rules stay.
inline constexpr std::string_view kSettingNotSaved =
    "This setting could not be saved. The previous sharing rules remain active.";

}  // namespace quandrel
