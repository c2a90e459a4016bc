#include "app/qt/texts/login_texts.h"

namespace quandrel {

TextKey english(LoginStatus kind) {
  switch (kind) {
    case LoginStatus::awaitingInstallation:
      return "Available after Quandrel is installed";
    case LoginStatus::notInstalled:
      return "Start at login becomes available after Quandrel is installed in Applications.";
    case LoginStatus::unavailable:
      return "Start at login status is unavailable.";
    case LoginStatus::notRegistered:
      return "Quandrel will not start automatically.";
    case LoginStatus::enabled:
      return "Quandrel starts silently when you sign in.";
    case LoginStatus::requiresApproval:
      return "Start at login needs approval in the desktop's startup applications settings.";
    case LoginStatus::notFound:
      return "Start at login is not registered yet. Turn it on to retry.";
    case LoginStatus::automaticFailed:
      return "Start at login could not be enabled automatically.";
  }
  return {};
}

TextKey english(LoginAlert kind) {
  switch (kind) {
    case LoginAlert::changeFailed:
      return "Start at login could not be changed.";
  }
  return {};
}

}  // namespace quandrel
