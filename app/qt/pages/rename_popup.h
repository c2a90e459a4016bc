#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace quandrel {

// The texts of a rename popup, in the active language.
struct RenamePopupTexts {
  QString title;
  QString placeholder;
  QString explained;
  QString reset;
  QString cancel;
  QString save;
};

// Opens a rename popup below `anchor` (moved as far as needed to lie on the
// anchor's screen): a title, a field holding `name` (selected), an
// explanation and "Reset Name", "Cancel" and "Save". "Save" or Return gives
// `saved` the typed text, "Reset Name" the empty text; either closes the
// popup; "Cancel", Escape or going to another window closes it and keeps the
// name. It is a small window of its own that assistive technology reaches.
// The popup belongs to `anchor` and deletes itself when closed; it is
// returned for tests. GUI thread only.
QFrame* openRenamePopup(QWidget& anchor, const RenamePopupTexts& texts, const std::string& name,
                        std::function<void(const std::string& name)> saved);

}  // namespace quandrel
