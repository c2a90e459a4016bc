#include "app/qt/texts/screen_view_texts.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// The remote screen's status line keeps the words it has always shown.
TEST(ScreenViewTextsTest, EachStatusHasItsWords) {
  const std::vector<std::pair<ScreenViewStatus, std::string_view>> cases = {
      {ScreenViewText::stopped, "Remote view is stopped"},
      {ScreenViewText::ready, "Remote screen is ready for pointer handoff"},
      {ScreenViewText::viewing, "Viewing the other computer"},
      {ScreenViewText::invalidFrame, "The other computer sent an invalid view frame"},
      {ScreenViewText::sharingAllowed,
       "This computer will share its screen only when this paired computer requests it"},
      {ScreenViewText::sharingOff, "Screen sharing with this computer is off"},
      {ScreenQualityNextTime{RemoteViewQuality::dataSaver},
       "Data Saver will be used the next time this computer's screen opens"},
      {ScreenViewStatistics{RemoteViewCodec::jpeg, "12", "3.5", "DTLS UDP"},
       "Viewing the other computer \u2014 JPEG fallback \u2022 12 fps \u2022 3.5 Mbps \u2022 DTLS UDP"},
      {ScreenViewStatistics{RemoteViewCodec::h264, "60", "8.0", "binary TLS"},
       "Viewing the other computer \u2014 H.264 \u2022 60 fps \u2022 8.0 Mbps \u2022 binary TLS"},
      {RemoteViewReport(RemoteViewStatus::alreadyActive), "Remote view is already active or pending"},
      {RemoteViewReport(RemoteViewStatus::connecting), "Connecting to the other computer\u2026"},
      {RemoteViewReport(RemoteViewStatus::reconnecting),
       "Remote screen channel is reconnecting \u2014 try again in a moment"},
      {RemoteViewReport(RemoteViewStatus::notGranted), "The other computer did not grant remote view"},
      {RemoteViewReport(RemoteViewStatus::noFrame),
       "The other computer connected, but no screen frame arrived \u2014 return and try the handoff again"},
      {RemoteViewReport(RemoteViewStatus::denied), "Remote viewing is disabled on the other computer"},
      {RemoteViewReport(RemoteViewStatus::sharingDisabled),
       "A paired computer requested this screen, but screen sharing is disabled"},
      {RemoteViewReport(RemoteViewStatus::sharing), "Sharing this screen with a paired computer\u2026"},
      {RemoteViewReport(RemoteViewStatus::acceptanceUnsent), "Remote screen channel disconnected before sharing began"},
      {RemoteViewReport(RemoteViewStatus::stopped), "Remote view stopped"},
      {RemoteViewReport(RemoteViewConnected{}), "Remote view connected"},
      {RemoteViewReport(RemoteViewConnected{45}), "Remote view connected \u2014 stops automatically after 45 seconds"},
      {RemoteViewReport(RemoteViewConnected{1}), "Remote view connected \u2014 stops automatically after 1 second"},
      {RemoteViewReport(CaptureEnd{.reason = CaptureEnd::Reason::couldNotStart, .detail = "no <b>display</b>"}),
       "Screen capture could not start: no <b>display</b>"},
      {RemoteViewReport(CaptureEnd{.reason = CaptureEnd::Reason::permissionRequired}),
       "The computer being viewed cannot read its screen from its X server"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(text(status).toStdString(), words);
}

}  // namespace
}  // namespace quandrel
