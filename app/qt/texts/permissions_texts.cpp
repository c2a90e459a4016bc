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
      return "This copy of Quandrel is not installed, so it does not connect. Install it with scripts/run in "
             "Quandrel's source folder, then start the installed copy.";
    case PermissionRecovery::allowLocalNetwork:
      return "Quandrel could not listen for connections. Allow TCP ports 42470 to 42474 and UDP ports 42475 and "
             "42476 in the firewall, then choose Check again.";
    case PermissionRecovery::screenCheckPending:
      return "The screen check has not finished yet. Wait a moment, then choose Check again.";
    case PermissionRecovery::screenNotVerified:
      return "Quandrel could not read the screen from the X server. Check that the X server lets programs read "
             "the screen, then choose Check again.";
    case PermissionRecovery::screenNotApplied:
      return "The X display stopped answering while the screen was checked. Choose Check again; if it stays so, "
             "start Quandrel again.";
    case PermissionRecovery::stillUnavailable:
      return "What is missing is still missing after Quandrel restarted. Fix what the rows name, then choose Check "
             "again.";
    case PermissionRecovery::couldNotRestart:
      return "Quandrel could not restart itself. Quit it and start it again.";
  }
  return {};
}

}  // namespace quandrel
