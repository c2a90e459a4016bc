#pragma once

namespace quandrel {

// The texts of application sharing.

// The status line of a peer's shared applications.
enum class AppsStatus {
  none,  // nothing to say
  loading,
  noApplications,
  openWindowThere,
  channelReconnecting,
  noAnswer,
  notAllowed,
  tooManyApplications,
};

// Whether this computer can share its applications with paired computers.
enum class AppsSharing {
  available,
  noWindowManager,
};

}  // namespace quandrel
