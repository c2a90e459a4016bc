#include "app/qt/texts/screen_view_texts.h"

#include <algorithm>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

TextKey english(RemoteViewCodec codec) {
  switch (codec) {
    case RemoteViewCodec::hevc:
      return "HEVC";
    case RemoteViewCodec::h264:
      return "H.264";
    case RemoteViewCodec::jpeg:
      break;
  }
  return "JPEG fallback";
}

TextKey english(CaptureEnd::Reason reason) {
  using R = CaptureEnd::Reason;
  switch (reason) {
    case R::alreadyActive:
      return "Screen capture is already active";
    case R::displayUnavailable:
      return "The other computer's display is asleep or unavailable";
    case R::permissionRequired:
      return "Screen Recording access is required on the computer being viewed";
    case R::windowClosed:
      return "The shared window has closed";
    case R::couldNotStart:
      return "Screen capture could not start: %@";
    case R::stoppedBySystem:
      return "Screen capture stopped: %@";
    case R::tooManyChildWindows:
      return "The shared app has too many child windows";
  }
  return {};
}

// A connected view, with the seconds after which it stops by itself.
QString connectedText(const RemoteViewConnected& connected) {
  if (!connected.stopsAfterSeconds) return catalogueText("Remote view connected");
  const auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *connected.stopsAfterSeconds));
  return catalogueCountText("Remote view connected \u2014 stops automatically after %@ seconds", seconds,
                            {countText(seconds)});
}

QString reportText(const RemoteViewReport& report) {
  if (const auto* status = std::get_if<RemoteViewStatus>(&report)) return catalogueText(english(*status));
  if (const auto* connected = std::get_if<RemoteViewConnected>(&report)) return connectedText(*connected);
  return text(std::get<CaptureEnd>(report));
}

}  // namespace

TextKey english(ScreenViewAlert kind) {
  switch (kind) {
    case ScreenViewAlert::connectBeforeView:
      return "Connect both computers before starting remote view.";
  }
  return {};
}

TextKey english(ScreenViewText kind) {
  switch (kind) {
    case ScreenViewText::stopped:
      return "Remote view is stopped";
    case ScreenViewText::ready:
      return "Remote screen is ready for pointer handoff";
    case ScreenViewText::viewing:
      return "Viewing the other computer";
    case ScreenViewText::invalidFrame:
      return "The other computer sent an invalid view frame";
    case ScreenViewText::sharingAllowed:
      return "This computer will share its screen only when this paired computer requests it";
    case ScreenViewText::sharingOff:
      return "Screen sharing with this computer is off";
  }
  return {};
}

TextKey english(RemoteViewStatus kind) {
  using S = RemoteViewStatus;
  switch (kind) {
    case S::alreadyActive:
      return "Remote view is already active or pending";
    case S::connecting:
      return "Connecting to the other computer\u2026";
    case S::reconnecting:
      return "Remote screen channel is reconnecting \u2014 try again in a moment";
    case S::notGranted:
      return "The other computer did not grant remote view";
    case S::noFrame:
      return "The other computer connected, but no screen frame arrived \u2014 return and try the handoff again";
    case S::denied:
      return "Remote viewing is disabled on the other computer";
    case S::sharingDisabled:
      return "A paired computer requested this screen, but screen sharing is disabled";
    case S::sharing:
      return "Sharing this screen with a paired computer\u2026";
    case S::acceptanceUnsent:
      return "Remote screen channel disconnected before sharing began";
    case S::stopped:
      return "Remote view stopped";
  }
  return {};
}

QString text(const CaptureEnd& end) { return catalogueText(english(end.reason), {end.detail}); }

QString text(const ScreenViewStatus& status) {
  if (const auto* own = std::get_if<ScreenViewText>(&status)) return catalogueText(english(*own));
  if (const auto* next = std::get_if<ScreenQualityNextTime>(&status)) {
    return catalogueText("%@ will be used the next time this computer's screen opens",
                         {keyedText(label(next->quality)).toStdString()});
  }
  if (const auto* figures = std::get_if<ScreenViewStatistics>(&status)) {
    return catalogueText("Viewing the other computer \u2014 %@ \u2022 %@ fps \u2022 %@ Mbps \u2022 %@",
                         {catalogueString(english(figures->codec)), decimalText(figures->framesPerSecond),
                          decimalText(figures->megabitsPerSecond), figures->transport});
  }
  return reportText(std::get<RemoteViewReport>(status));
}

}  // namespace quandrel
