#include "app/qt/texts/permissions_texts.h"

namespace quandrel {

TextKey english(PermissionStatus kind) {
  switch (kind) {
    case PermissionStatus::unchecked:
      return "Input access has not been checked";
    case PermissionStatus::ready:
      return "All required permissions are ready.";
    case PermissionStatus::incomplete:
      return "Complete permission setup to start sharing.";
  }
  return {};
}

TextKey english(PermissionRecovery kind) {
  switch (kind) {
    case PermissionRecovery::moveToApplications:
      return "Move Quandrel to Applications, then reopen it from there to set up permissions.";
    case PermissionRecovery::allowLocalNetwork:
      return "Allow local network access when the system asks. If you previously denied it, allow Quandrel's "
             "ports in the firewall.";
    case PermissionRecovery::screenCheckPending:
      return "The system has not finished checking screen access. Complete its permission dialog, then return "
             "here.";
    case PermissionRecovery::screenNotVerified:
      return "Screen access could not be verified. Enable this copy of Quandrel in the desktop's settings, "
             "then return here.";
    case PermissionRecovery::screenNotApplied:
      return "The system has not yet applied screen access to this running copy.";
    case PermissionRecovery::stillUnavailable:
      return "Access is still unavailable after restarting. Check Quandrel in the desktop's settings, then "
             "choose Refresh.";
    case PermissionRecovery::couldNotRestart:
      return "Quandrel could not restart. Quit and reopen it from Applications.";
  }
  return {};
}

}  // namespace quandrel
