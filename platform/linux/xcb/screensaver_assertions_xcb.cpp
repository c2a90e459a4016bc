#include "platform/linux/xcb/screensaver_assertions_xcb.h"

#include <xcb/screensaver.h>

namespace quandrel::platform {

namespace {

constexpr std::uint32_t kSuspend = 1;
constexpr std::uint32_t kResume = 0;

bool hasScreenSaver(XcbLink& link) {
  const auto* extension = link.extension(&xcb_screensaver_id);
  return extension != nullptr && extension->present != 0;
}

}  // namespace

Created<ScreenSaverAssertionsXcb> ScreenSaverAssertionsXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!hasScreenSaver(**link)) {
    return std::unexpected(PlatformError::unavailable("the X display has no MIT-SCREEN-SAVER extension"));
  }
  std::unique_ptr<ScreenSaverAssertionsXcb> assertions(new ScreenSaverAssertionsXcb(std::move(connection)));
  assertions->registration_ = assertions->connection_->addParticipant(*assertions);
  if (!assertions->registration_) return std::unexpected(PlatformError::failed("the X display connection has ended"));
  return assertions;
}

ScreenSaverAssertionsXcb::~ScreenSaverAssertionsXcb() {
  registration_.reset();
  release();
}

PowerAssertions::Held ScreenSaverAssertionsXcb::acquire(const std::string& /*reason*/) {
  std::lock_guard lock(mutex_);
  if (suspended_) return {.displayIdle = true};
  auto link = connection_->link();
  if (!link) return {};
  auto done = link->check(xcb_screensaver_suspend_checked(link->get(), kSuspend));
  if (!done) {
    xcbLogger().notice("The X screen saver cannot be suspended: {}", {pub(done.error().describe())});
    return {};
  }
  suspended_ = true;
  suspendedOn_ = link;
  return {.displayIdle = true};
}

void ScreenSaverAssertionsXcb::release() {
  std::lock_guard lock(mutex_);
  if (!suspended_) return;
  suspended_ = false;
  suspendedOn_.reset();
  // A link that went away took the suspension with it.
  auto link = connection_->link();
  if (!link) return;
  (void)link->check(xcb_screensaver_suspend_checked(link->get(), kResume));
}

bool ScreenSaverAssertionsXcb::pulse() {
  auto link = connection_->link();
  if (!link) return false;
  return link->check(xcb_force_screen_saver_checked(link->get(), XCB_SCREEN_SAVER_RESET)).has_value();
}

PowerAssertions::Held ScreenSaverAssertionsXcb::held() const {
  std::lock_guard lock(mutex_);
  return {.displayIdle = suspended_};
}

// A new link after the display came back starts unsuspended. The server
// counts a client's suspensions, so the link already suspended (told here
// late, after an acquisition) is not suspended twice.
void ScreenSaverAssertionsXcb::connected(XcbLink& link) {
  std::lock_guard lock(mutex_);
  if (!suspended_ || suspendedOn_.lock().get() == &link || !hasScreenSaver(link)) return;
  xcb_screensaver_suspend(link.get(), kSuspend);
  (void)link.flush();
  suspendedOn_ = connection_->link();
}

}  // namespace quandrel::platform
