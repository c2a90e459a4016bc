#include "app/qt/texts/apps_texts.h"

#include <gtest/gtest.h>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// The words of every kind of application sharing's texts.
TEST(AppsTextsTest, EachKindHasItsWords) {
  const std::pair<AppsStatus, std::string_view> statuses[] = {
      {AppsStatus::none, ""},
      {AppsStatus::loading, "Loading apps\u2026"},
      {AppsStatus::noApplications, "No apps available on this computer."},
      {AppsStatus::openWindowThere, "Open a window in this app on the other computer, then it will appear here."},
      {AppsStatus::channelReconnecting, "The app channel is reconnecting."},
      {AppsStatus::noAnswer, "Update Quandrel on both computers, then try again."},
      {AppsStatus::notAllowed, "Allow screen sharing and control on the other computer, then try again."},
      {AppsStatus::tooManyApplications, "Close a shared app before opening another."},
      {AppsStatus::tooManyWindows, "Close a shared window before opening another."},
      {AppsStatus::windowUnavailable, "The remote window is unavailable. Reopen the app to try again."},
      {AppsStatus::focusUnavailable, "The shared window could not be focused. Click it to try again."},
      {AppsStatus::windowClosed, "The shared window has closed."},
      {AppsStatus::waitingForReconnect, "Waiting for the other computer to reconnect\u2026"},
      {AppsStatus::viewerFailed, "The local app viewer could not start. Try opening the app again."},
  };
  for (const auto& [kind, words] : statuses) {
    EXPECT_EQ(text(UserText<AppsStatus>(kind)), QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())));
  }
  EXPECT_EQ(english(AppsSharing::available), "");
  EXPECT_EQ(text(UserText<AppsSharing>(AppsSharing::noWindowManager)),
            "Apps on this computer cannot be shared: no window manager is running.");
}

}  // namespace
}  // namespace quandrel
