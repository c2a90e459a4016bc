#pragma once

#include <string_view>

namespace quandrel {

// What a lane tells its owner about itself; the owner words it.
enum class LaneStatus {
  // The listener is ready.
  listening,
  // The listener could not be made (no usable identity).
  cannotStart,
  // The listener failed.
  cannotListen,
  // The system refuses local network access to the listener, the browse or
  // an outgoing attempt.
  localNetworkBlocked,
  // A connection was asked for a device that is not trusted.
  pairFirst,
};

// The system's English text of a status, the key of its localised wording.
std::string_view laneStatusText(LaneStatus status);

// The text of a connection issue: an outgoing attempt to a trusted peer
// failed or timed out.
inline constexpr std::string_view kConnectionIssueText =
    "Cannot connect yet \u2014 check Quandrel, Local Network access and firewall rules. Retrying another available "
    "route\u2026";

}  // namespace quandrel
