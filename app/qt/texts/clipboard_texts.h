#pragma once

#include <QString>
#include <string_view>

#include "app/features/clipboard_texts.h"

namespace quandrel {

// The English words of the texts of clipboard sharing.

std::string_view english(ClipboardFeatureStatus kind);
std::string_view english(ClipboardStatus kind);

// The clipboard's status line.
QString text(const ClipboardStatusLine& status);

}  // namespace quandrel
