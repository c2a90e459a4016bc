#pragma once

#include <QLabel>
#include <QString>
#include <string>
#include <string_view>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

// A user text of the program in the active interface language, looked up
// with the English text as key (a text of the catalogue, app_catalogue.h);
// `comment` names where it is shown (for translators) and does not change
// the result.
inline QString uiText(TextKey english, [[maybe_unused]] std::string_view comment = {}) {
  return catalogueText(english);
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
