#include "engine/wire/localized_text.h"

#include "runtime/app_localization.h"

namespace quandrel {

std::string localizedText(std::string_view englishKey) { return AppLocalization::shared().localized(englishKey); }

}  // namespace quandrel
