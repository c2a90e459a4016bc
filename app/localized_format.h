#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quandrel {

// The user text of `englishFormat` in the active interface language, with
// each "%@" replaced in turn by the next argument, inserted as plain text
// (never read as a format itself). Missing arguments leave their "%@"; extra
// ones are ignored.
std::string localizedFormat(std::string_view englishFormat, std::initializer_list<std::string_view> arguments);

}  // namespace quandrel
