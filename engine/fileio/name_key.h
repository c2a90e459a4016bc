#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::fileio {

// The form in which two item names are compared: canonical composition
// (NFC), then full case folding. Names with equal keys name the same item on
// a volume that ignores case and normalisation. Nothing for ill-formed UTF-8.
std::optional<std::string> nameKey(std::string_view name);

// True when both names are well-formed and have the same key.
bool sameName(std::string_view first, std::string_view second);

}  // namespace quandrel::fileio
