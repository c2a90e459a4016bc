#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "engine/video/capture_end.h"

namespace quandrel {

// What the view coordinator tells its owner about viewing and sharing; the
// owner words it.
enum class RemoteViewStatus {
  alreadyActive,
  connecting,
  reconnecting,
  notGranted,
  noFrame,
  denied,
  sharingDisabled,
  sharing,
  acceptanceUnsent,
  stopped,
};

// A view is connected; with a session limit, it stops by itself after that
// many whole seconds.
struct RemoteViewConnected {
  std::optional<std::int64_t> stopsAfterSeconds;
  friend bool operator==(const RemoteViewConnected&, const RemoteViewConnected&) = default;
};

// One report: a status, a connected view, or why the capture for a viewer
// ended.
using RemoteViewReport = std::variant<RemoteViewStatus, RemoteViewConnected, CaptureEnd>;

// The status's name for log lines.
std::string_view name(RemoteViewStatus status);

}  // namespace quandrel
