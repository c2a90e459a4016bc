#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// How far a remote software update has come on the asked computer. Travels in the
// "updateState" field of a "workspaceUpdateStatus" message as its raw string;
// any other string makes the carrying message unreadable.
enum class WorkspaceUpdateState { checking, downloading, installing, current, failed, busy, denied, approvalRequired };

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::WorkspaceUpdateState> {
  static constexpr std::array<std::pair<WorkspaceUpdateState, std::string_view>, 8> table{{
      {WorkspaceUpdateState::checking, "checking"},
      {WorkspaceUpdateState::downloading, "downloading"},
      {WorkspaceUpdateState::installing, "installing"},
      {WorkspaceUpdateState::current, "current"},
      {WorkspaceUpdateState::failed, "failed"},
      {WorkspaceUpdateState::busy, "busy"},
      {WorkspaceUpdateState::denied, "denied"},
      {WorkspaceUpdateState::approvalRequired, "approvalRequired"},
  }};
};

namespace quandrel {

inline constexpr std::string_view rawValue(WorkspaceUpdateState state) { return json::enumToString(state); }

// The state whose raw string equals `text` exactly; nothing otherwise.
inline constexpr std::optional<WorkspaceUpdateState> workspaceUpdateStateFromRawValue(std::string_view text) {
  return json::enumFromString<WorkspaceUpdateState>(text);
}

// False while the update is still running (checking, downloading,
// installing); true for every state that ends the request.
inline constexpr bool isFinished(WorkspaceUpdateState state) {
  switch (state) {
    case WorkspaceUpdateState::checking:
    case WorkspaceUpdateState::downloading:
    case WorkspaceUpdateState::installing: return false;
    default: return true;
  }
}

}  // namespace quandrel
