#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quandrel {

// The user text for `englishKey` in the active interface language; the key
// itself (the English text) when no translation is known. Every user-visible
// text of the wire library goes through this one function. Thread-safe.
std::string localizedText(std::string_view englishKey);

// The user text of `englishFormat` in the active interface language, with
// each placeholder ("%@", or "%.0f" for a number the caller has already
// rounded and written) replaced in turn by the next argument, inserted as
// plain text (never read as a format itself). Missing arguments leave their
// placeholder; extra ones are ignored.
std::string localizedFormat(std::string_view englishFormat, std::initializer_list<std::string_view> arguments);

}  // namespace quandrel
