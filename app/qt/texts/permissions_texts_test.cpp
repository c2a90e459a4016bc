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
       "This copy of Quandrel is not installed, so it does not connect. Install it with "
       "scripts/run in Quandrel's source folder, then start the installed copy."},
      {english(PermissionRecovery::allowLocalNetwork),
       "Quandrel could not listen for connections. Allow TCP ports 42470 to 42474 and UDP ports "
       "42475 and 42476 in the firewall, then choose Check again."},
      {english(PermissionRecovery::screenCheckPending),
       "The screen check has not finished yet. Wait a moment, then choose Check again."},
      {english(PermissionRecovery::screenNotVerified),
       "Quandrel could not read the screen from the X server. Check that the X server lets "
       "programs read the screen, then choose Check again."},
      {english(PermissionRecovery::screenNotApplied),
       "The X display stopped answering while the screen was checked. Choose Check again; if it "
       "stays so, start Quandrel again."},
      {english(PermissionRecovery::stillUnavailable),
       "What is missing is still missing after Quandrel restarted. Fix what the rows name, then "
       "choose Check again."},
      {english(PermissionRecovery::couldNotRestart), "Quandrel could not restart itself. Quit it and start it again."},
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
  EXPECT_EQ(window.recovery().text().toStdString(), "Quandrel could not restart itself. Quit it and start it again.");
  EXPECT_FALSE(window.recovery().isHidden());
  state.permissions.permissionRecoveryMessage.reset();
  window.render(state);
  EXPECT_TRUE(window.recovery().isHidden());
}

}  // namespace
}  // namespace quandrel
