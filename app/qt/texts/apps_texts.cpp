#include "app/qt/texts/apps_texts.h"

namespace quandrel {

TextKey english(AppsStatus kind) {
  switch (kind) {
    case AppsStatus::none:
      return {};
    case AppsStatus::loading:
      return "Loading apps\u2026";
    case AppsStatus::noApplications:
      return "No apps available on this computer.";
    case AppsStatus::openWindowThere:
      return "Open a window in this app on the other computer, then it will appear here.";
    case AppsStatus::channelReconnecting:
      return "The app channel is reconnecting.";
    case AppsStatus::noAnswer:
      return "Update Quandrel on both computers, then try again.";
    case AppsStatus::notAllowed:
      return "Allow screen sharing and control on the other computer, then try again.";
    case AppsStatus::tooManyApplications:
      return "Close a shared app before opening another.";
    case AppsStatus::tooManyWindows:
      return "Close a shared window before opening another.";
    case AppsStatus::windowUnavailable:
      return "The remote window is unavailable. Reopen the app to try again.";
    case AppsStatus::focusUnavailable:
      return "The shared window could not be focused. Click it to try again.";
    case AppsStatus::windowClosed:
      return "The shared window has closed.";
    case AppsStatus::waitingForReconnect:
      return "Waiting for the other computer to reconnect\u2026";
    case AppsStatus::viewerFailed:
      return "The local app viewer could not start. Try opening the app again.";
  }
  return {};
}

TextKey english(AppsSharing kind) {
  switch (kind) {
    case AppsSharing::available:
      return {};
    case AppsSharing::noWindowManager:
      return "Apps on this computer cannot be shared: no window manager is running.";
  }
  return {};
}

}  // namespace quandrel
