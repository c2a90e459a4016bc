#pragma once

#include <QLabel>
#include <QString>
#include <string>
#include <string_view>

#include "runtime/app_localization.h"

namespace quandrel {

// A user text of the program in the active interface language, looked up
// with the English text as key; `comment` names where it is shown.
inline QString uiText(std::string_view english, std::string_view comment) {
  return QString::fromStdString(AppLocalization::string(english, comment));
}

// Text that comes from the model or a peer, for a plain-text label: never
// looked up, never a format. Bytes that are not UTF-8 show as replacement
// characters.
inline QString modelText(const std::string& text) { return QString::fromStdString(text); }

// A label for model or peer text: plain text (never rich text or links),
// selectable, wrapping. Owned by the layout it is put in.
inline QLabel* plainTextLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace quandrel
