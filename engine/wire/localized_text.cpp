#include "engine/wire/localized_text.h"

namespace quandrel {

// Only English texts exist so far: every key is its own text.
std::string localizedText(std::string_view englishKey) { return std::string(englishKey); }

}  // namespace quandrel
