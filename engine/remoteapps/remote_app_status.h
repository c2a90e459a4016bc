#pragma once

namespace quandrel {

// What application sharing tells the person about one peer; the program
// words it.
enum class RemoteAppStatus {
  // An application message could not be handed to an open channel.
  channelReconnecting,
  // A catalogue or window-list request got no answer within 5 s.
  noAnswer,
  // The peer refused a request (it does not allow screen and control).
  notAllowed,
  // Eight applications are open already.
  tooManyApplications,
  // Eight windows are watched already.
  tooManyWindows,
  // The peer could not show a watched window (it went away or cannot be
  // captured); reopening the application may help.
  windowUnavailable,
  // The peer could not give a watched window the keyboard focus; clicking
  // it asks again.
  focusUnavailable,
  // The peer ended a watched window (it closed there).
  windowClosed,
};

}  // namespace quandrel
