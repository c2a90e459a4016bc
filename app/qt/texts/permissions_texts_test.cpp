#include "app/qt/texts/permissions_texts.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/permission_window.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// The permission texts keep the words they have always shown.
TEST(PermissionsTextsTest, EachTextHasItsWords) {
  const std::vector<std::pair<TextKey, std::string_view>> cases = {
      {english(PermissionStatus::unchecked), "Input access has not been checked"},
      {english(PermissionStatus::ready), "All required permissions are ready."},
      {english(PermissionStatus::incomplete), "Complete permission setup to start sharing."},
      {english(PermissionRecovery::moveToApplications),
       "Move Quandrel to Applications, then reopen it from there to set up permissions."},
      {english(PermissionRecovery::allowLocalNetwork),
       "Allow local network access when the system asks. If you previously denied it, allow Quandrel's ports "
       "in the firewall."},
      {english(PermissionRecovery::screenCheckPending),
       "The system has not finished checking screen access. Complete its permission dialog, then return here."},
      {english(PermissionRecovery::screenNotVerified),
       "Screen access could not be verified. Enable this copy of Quandrel in the desktop's settings, then "
       "return here."},
      {english(PermissionRecovery::screenNotApplied),
       "The system has not yet applied screen access to this "
       "running copy."},
      {english(PermissionRecovery::stillUnavailable),
       "Access is still unavailable after restarting. Check Quandrel in the desktop's settings, then choose "
       "Refresh."},
      {english(PermissionRecovery::couldNotRestart),
       "Quandrel could not restart. Quit and reopen it from Applications."},
  };
  for (const auto& [shown, words] : cases) EXPECT_EQ(catalogueString(shown), words);
}

// The permission window shows the published recovery text in its words,
// and nothing while there is none.
TEST(PermissionsTextsTest, TheWindowShowsTheRecoveryText) {
  PermissionWindow window;
  WorkspaceState state;
  state.permissions.permissionRecoveryMessage = PermissionRecovery::couldNotRestart;
  window.render(state);
  EXPECT_EQ(window.recovery().text().toStdString(),
            "Quandrel could not restart. Quit and reopen it from Applications.");
  EXPECT_FALSE(window.recovery().isHidden());
  state.permissions.permissionRecoveryMessage.reset();
  window.render(state);
  EXPECT_TRUE(window.recovery().isHidden());
}

}  // namespace
}  // namespace quandrel
