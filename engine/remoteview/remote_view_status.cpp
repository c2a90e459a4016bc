#include "engine/remoteview/remote_view_status.h"

namespace quandrel {

std::string_view name(RemoteViewStatus status) {
  using S = RemoteViewStatus;
  switch (status) {
    case S::alreadyActive:
      return "already active";
    case S::connecting:
      return "connecting";
    case S::reconnecting:
      return "reconnecting";
    case S::notGranted:
      return "not granted";
    case S::noFrame:
      return "no frame";
    case S::denied:
      return "denied";
    case S::sharingDisabled:
      return "sharing disabled";
    case S::sharing:
      return "sharing";
    case S::acceptanceUnsent:
      return "acceptance unsent";
    case S::stopped:
      return "stopped";
  }
  return "unknown";
}

}  // namespace quandrel
