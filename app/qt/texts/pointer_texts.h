#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/pointer_status.h"
#include "engine/pointer/local_display_layout.h"

namespace quandrel {

// The English words of the texts of pointer crossing.

TextKey english(PointerStatus kind);
TextKey english(WorkspacePointerStatus kind);
TextKey english(DesktopShortcutError kind);
TextKey english(DesktopShortcutStatus kind);

// A crossing status line; a peer's empty name is worded as such
// (`peerNameValue`).
QString text(const UserText<PointerStatus>& status);
// The pointer status line, whoever reported it.
QString text(const PointerStatusLine& status);
// A display card's second line: "This Computer" for the built-in display,
// "This Computer (<localName>)" for the others, the name inserted as plain text.
QString subtitle(const LocalWorkspaceDisplay& display, const std::string& localName);

}  // namespace quandrel
