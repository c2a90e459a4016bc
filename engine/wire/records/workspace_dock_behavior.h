#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// When the program shows its launcher icon. JSON: its raw text ("always",
// "whileWindowOpen", "hidden"); any other text fails the reading.
enum class WorkspaceDockBehavior { always, whileWindowOpen, hidden };

constexpr bool showsDockIcon(WorkspaceDockBehavior behavior, bool workspaceWindowOpen) {
  switch (behavior) {
    case WorkspaceDockBehavior::always: return true;
    case WorkspaceDockBehavior::whileWindowOpen: return workspaceWindowOpen;
    case WorkspaceDockBehavior::hidden: return false;
  }
  return true;
}

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::WorkspaceDockBehavior> {
  static constexpr std::array<std::pair<WorkspaceDockBehavior, std::string_view>, 3> table{{
      {WorkspaceDockBehavior::always, "always"},
      {WorkspaceDockBehavior::whileWindowOpen, "whileWindowOpen"},
      {WorkspaceDockBehavior::hidden, "hidden"},
  }};
};
