#include "app/qt/texts/updates_texts.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every update status keeps the words it has always shown, its value
// inserted as plain text.
TEST(UpdatesTextsTest, EachStatusHasItsWords) {
  using S = UpdateStatus;
  const std::vector<std::pair<UserText<UpdateStatus>, std::string_view>> cases = {
      {S::checking, "Checking for updates\u2026"},
      {S::downloading, "Downloading update\u2026"},
      {S::installing, "Installing \u00b7 reconnecting after restart\u2026"},
      {S::current, "Already up to date"},
      {S::failed, "Update failed. Check the other computer."},
      {S::busy, "An update is already in progress on this computer."},
      {S::denied, "Updates blocked: control from this computer is not allowed."},
      {S::approvalRequired, "This update needs approval on the other computer."},
      {{S::startFailed, {"no feed %@"}}, "Updates could not start: no feed %@"},
      {S::requesting, "Requesting update\u2026"},
      {S::noCompletion, "No completion received. Check this computer\u2019s update status."},
      {S::updateManually, "Update this computer manually once to enable remote updates."},
      {S::stoppedWaiting, "Stopped waiting \u00b7 the remote update may still finish"},
      {S::reconnected, "Reconnected after installation \u00b7 checking version\u2026"},
      {{S::connectedBuild, {"140"}}, "Connected \u00b7 build 140"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(text(status).toStdString(), words);
}

// An installed version reads as its version, or as its build without one.
TEST(UpdatesTextsTest, AnInstalledVersionReadsAsItsVersionOrBuild) {
  EXPECT_EQ(text(*WorkspaceInstalledVersion::make(std::nullopt, "77")).toStdString(), "Build 77");
  EXPECT_EQ(text(*WorkspaceInstalledVersion::make("3.1", "77")).toStdString(), "3.1");
}

}  // namespace
}  // namespace quandrel
