#include "engine/pointer/background_cursor_hide.h"

namespace quandrel {

BackgroundCursorHide::BackgroundCursorHide(BackgroundCursorAccess& access, bool allowsForegroundFallback,
                                           bool prepareBackgroundAccess, std::function<bool()> hideCursor,
                                           std::function<void()> showCursor)
    : access_(access),
      allowsForegroundFallback_(allowsForegroundFallback),
      prepareBackgroundAccess_(prepareBackgroundAccess),
      hideCursor_(std::move(hideCursor)),
      showCursor_(std::move(showCursor)) {
  // A failed claim here is not reported: `hide` tries again.
  if (prepareBackgroundAccess_) claimBackground();
}

BackgroundCursorHide::~BackgroundCursorHide() {
  if (ownsHide_) {
    if (showCursor_) showCursor_();
    ownsHide_ = false;
  }
  releaseBackground();
}

bool BackgroundCursorHide::hide() {
  if (ownsHide_) return true;
  if (!ownsBackground_) {
    claimBackground();
    if (!ownsBackground_ && !allowsForegroundFallback_) return false;
  }
  ownsHide_ = hideCursor_ && hideCursor_();
  if (ownsHide_) return true;
  if (!prepareBackgroundAccess_) releaseBackground();
  return false;
}

void BackgroundCursorHide::show() {
  if (!ownsHide_) return;
  if (showCursor_) showCursor_();
  ownsHide_ = false;
  if (!prepareBackgroundAccess_) releaseBackground();
}

void BackgroundCursorHide::claimBackground() { ownsBackground_ = access_.claim(); }

void BackgroundCursorHide::releaseBackground() {
  if (!ownsBackground_) return;
  access_.release();
  ownsBackground_ = false;
}

}  // namespace quandrel
