#include "app/qt/pages/page_text.h"

#include "app/qt/ui_text.h"

namespace quandrel {

QString pageText(std::string_view english, std::string_view comment, const std::vector<std::string>& values) {
  static const QString kPlaceholder = QStringLiteral("%@");
  const QString format = uiText(english, comment);
  QString text;
  qsizetype from = 0;
  for (const auto& value : values) {
    const qsizetype at = format.indexOf(kPlaceholder, from);
    if (at < 0) break;
    text += format.mid(from, at - from);
    text += QString::fromStdString(value);
    from = at + kPlaceholder.size();
  }
  text += format.mid(from);
  return text;
}

}  // namespace quandrel
