#include "app/qt/texts/pointer_texts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every pointer crossing text keeps the words the program has always shown
// (they are also the keys of the language tables).
TEST(PointerTextsTest, EachKindHasItsWords) {
  const std::vector<std::pair<QString, std::string_view>> cases = {
      {text(PointerStatusLine(PointerStatus::stopped)), "Pointer handoff is stopped"},
      {text(PointerStatusLine(UserText(PointerStatus::crossingActive, {"Studio"}))),
       "Controlling Studio \u2014 cross back or press Ctrl+Alt+Super+Escape"},
      {text(PointerStatusLine(PointerStatus::returned)), "Pointer returned to This Computer"},
      {text(PointerStatusLine(UserText(PointerStatus::waitingForPeer, {"Sierra"}))), "Waiting for Sierra"},
      {text(PointerStatusLine(PointerStatus::preparingEdges)), "Preparing shared workspace edges\u2026"},
      {text(PointerStatusLine(PointerStatus::waitingForConnection)), "Waiting for a paired computer"},
      {text(PointerStatusLine(WorkspacePointerStatus::paused)), "Pointer handoff is paused"},
      {text(PointerStatusLine(WorkspacePointerStatus::waiting)), "Waiting for a connected computer"},
      {text(PointerStatusLine(WorkspacePointerStatus::ready)), "Workspace edges are ready"},
      {text(PointerStatusLine(WorkspacePointerStatus::needsPermission)),
       "Pointer handoff needs an X server with XTEST and XInput 2"},
      {text(PointerStatusLine(WorkspacePointerStatus::retrying)), "Retrying the other computer's input connection…"},
      {catalogueText(english(DesktopShortcutError::unavailable)), "Shortcut unavailable. Choose another combination."},
      {catalogueText(english(DesktopShortcutStatus::desktopUnavailable)),
       "Remote desktop is unavailable. Check the connection, permissions and Pause Handoff setting."},
      {catalogueText(english(DesktopShortcutStatus::releaseHeldInput)),
       "Release held keys or mouse buttons and try the desktop shortcut again."},
  };
  for (const auto& [shown, words] : cases) EXPECT_EQ(shown.toStdString(), words);
}

// A display card's second line names this computer; its name goes in as it
// is, never read as a format.
TEST(PointerTextsTest, ADisplaySubtitleNamesThisComputer) {
  LocalWorkspaceDisplay side{.id = "local:2", .name = "Wide %s %@"};
  EXPECT_EQ(subtitle(side, "Desk %@").toStdString(), "This Computer (Desk %@)");
  LocalWorkspaceDisplay panel{.id = "local", .builtIn = true};
  EXPECT_EQ(subtitle(panel, "Desk").toStdString(), "This Computer");
}

// A peer without a name is still worded; a name is inserted as it is.
TEST(PointerTextsTest, APeersNameIsAPlainValue) {
  EXPECT_EQ(text(PointerStatusLine(UserText(PointerStatus::waitingForPeer, {""}))).toStdString(),
            "Waiting for the other computer");
  EXPECT_EQ(text(PointerStatusLine(UserText(PointerStatus::crossingActive, {"%@ <b>x</b>"}))).toStdString(),
            "Controlling %@ <b>x</b> \u2014 cross back or press Ctrl+Alt+Super+Escape");
}

}  // namespace
}  // namespace quandrel
