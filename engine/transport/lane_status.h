#pragma once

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

}  // namespace quandrel
