#include "viewer/viewer_texts.h"

#include "runtime/app_localization.h"
#include "runtime/text_placeholders.h"

namespace quandrel {

QString viewerText(ViewerTextKey english, const std::vector<std::string>& values) {
  const CatalogueEntry& entry = english.entry();
  const std::string format = entry.sameInEveryLanguage ? std::string(entry.english)
                                                       : AppLocalization::shared().localized(entry.english);
  return QString::fromStdString(fillPlaceholders(format, values));
}

}  // namespace quandrel
