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
  tooManyWindows,
  windowUnavailable,
  focusUnavailable,
  windowClosed,
  // An opened application waits for the peer's application link.
  waitingForReconnect,
  // The viewer process of an opened application could not be started.
  viewerFailed,
};

// Whether this computer can share its applications with paired computers.
enum class AppsSharing {
  available,
  noWindowManager,
};

}  // namespace quandrel
