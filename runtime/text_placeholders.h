#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The placeholders of the program's texts and of their translations: "%@"
// stands for the next value, "%N$@" for the N-th (from 1), so a translation
// may put the values in another order; "%%" is a percent sign.

// `format` with each placeholder replaced by its value, inserted as plain
// text (a value is never read as a format, so a "%@" inside one stays). A
// placeholder without a value stays as it is; values without one are left
// out.
std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& values);

// The value (from 0) each placeholder of `format` stands for, in the order
// they appear; nothing when the format is not well formed: a "%" that starts
// no placeholder, "%0$@", or "%@" and "%N$@" mixed.
std::optional<std::vector<std::size_t>> placeholderValues(std::string_view format);

}  // namespace quandrel
