#pragma once

#include <string>
#include <string_view>

namespace quandrel {

// The user text for `englishKey` in the active interface language; the key
// itself (the English text) when no translation is known. Every user-visible
// text of the wire library goes through this one function. Thread-safe.
std::string localizedText(std::string_view englishKey);

}  // namespace quandrel
