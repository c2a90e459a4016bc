#pragma once

#include <QString>
#include <string_view>

#include "app/features/pointer_texts.h"

namespace quandrel {

// The English words of the texts of pointer crossing.

std::string_view english(PointerStatus kind);
std::string_view english(WorkspacePointerStatus kind);
std::string_view english(DesktopShortcutError kind);
std::string_view english(DesktopShortcutStatus kind);

// A crossing status line; a peer's empty name is worded as such
// (`peerNameValue`).
QString text(const UserText<PointerStatus>& status);
// The pointer status line, whoever reported it.
QString text(const PointerStatusLine& status);

}  // namespace quandrel
