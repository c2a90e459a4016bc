#include "engine/transport/lane_status.h"

namespace quandrel {

std::string_view laneStatusText(LaneStatus status) {
  switch (status) {
    case LaneStatus::listening:
      return "Listening for paired Macs";
    case LaneStatus::cannotStart:
      return "Cannot start a secure connection.";
    case LaneStatus::cannotListen:
      return "Cannot listen. Check the port and local network permission.";
    case LaneStatus::localNetworkBlocked:
      return "Local Network access is blocked. Allow Quandrel in Privacy & Security > Local Network.";
    case LaneStatus::pairFirst:
      return "Pair this Mac using its six-digit PIN first.";
  }
  return {};
}

}  // namespace quandrel
