#pragma once

#include <string>

#include "app/workspace_publication.h"

namespace quandrel {

// Sets the pointer status line and which of the features' own texts it is,
// so that a handler that replaces one particular status recognises it by
// identity, not by wording (the wording is localised).
inline void publishPointerStatus(WorkspacePublication& publication, std::string text, PointerStatusKind kind) {
  publication.change([&](WorkspaceState& s) {
    s.pointer.status = std::move(text);
    s.pointer.statusKind = kind;
  });
}

}  // namespace quandrel
