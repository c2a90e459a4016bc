#include "platform/linux/xcb/cursor_presentation_xcb.h"

#include <xcb/xfixes.h>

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

bool CursorPresentationXcb::warp(NativePoint point) { return hub_->warp(point); }

}  // namespace quandrel::platform
