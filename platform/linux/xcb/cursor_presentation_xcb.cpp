#include "platform/linux/xcb/cursor_presentation_xcb.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel::platform {

Created<CursorPresentationXcb> CursorPresentationXcb::make(const std::string& display) {
  auto hub = XcbInputHub::shared(display);
  if (!hub) return std::unexpected(hub.error());
  return std::unique_ptr<CursorPresentationXcb>(new CursorPresentationXcb(std::move(*hub)));
}

CursorPresentationXcb::~CursorPresentationXcb() {
  std::lock_guard lock(mutex_);
  if (held_) (void)hub_->holdCursor(false);
  auto link = hub_->grabs().link();
  if (!link) return;
  for (; hides_ > 0; --hides_) xcb_xfixes_show_cursor(link->get(), link->root());
  (void)link->flush();
}

bool CursorPresentationXcb::hide() {
  std::lock_guard lock(mutex_);
  auto link = hub_->grabs().link();
  if (!link || !link->check(xcb_xfixes_hide_cursor_checked(link->get(), link->root()))) return false;
  ++hides_;
  return true;
}

void CursorPresentationXcb::show() {
  std::lock_guard lock(mutex_);
  if (hides_ == 0) return;
  --hides_;
  // A display that went away took its hides with it.
  if (auto link = hub_->grabs().link()) (void)link->check(xcb_xfixes_show_cursor_checked(link->get(), link->root()));
}

bool CursorPresentationXcb::associate(bool attached) {
  std::lock_guard lock(mutex_);
  if (held_ == !attached) return true;
  if (!hub_->holdCursor(!attached)) return false;
  held_ = !attached;
  return true;
}

bool CursorPresentationXcb::warp(NativePoint point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  auto link = hub_->grabs().link();
  if (!link) return false;
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  const auto x = static_cast<std::int16_t>(std::round(std::clamp(point.x, kLow, kHigh)));
  const auto y = static_cast<std::int16_t>(std::round(std::clamp(point.y, kLow, kHigh)));
  hub_->moveHold(x, y);
  return link->check(xcb_warp_pointer_checked(link->get(), XCB_NONE, link->root(), 0, 0, 0, 0, x, y)).has_value();
}

}  // namespace quandrel::platform
