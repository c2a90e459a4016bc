#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/clipboard_status.h"

namespace quandrel {

// The English words of the texts of clipboard sharing.

TextKey english(ClipboardFeatureStatus kind);
TextKey english(ClipboardStatus kind);

// The clipboard's status line.
QString text(const ClipboardStatusLine& status);

}  // namespace quandrel
