#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

// A fixed text of the workspace window's pages in the active interface
// language, with each placeholder replaced by its value from `values`,
// inserted as plain text: a value is never read as a format, so a "%@"
// inside one stays as it is. Missing values leave their placeholder.
// `comment` names where the text is shown (for translators).
inline QString pageText(TextKey english, [[maybe_unused]] std::string_view comment,
                        const std::vector<std::string>& values = {}) {
  return catalogueText(english, values);
}

}  // namespace quandrel
