#include "platform/linux/xcb/focus_anchor_xcb.h"

namespace quandrel::platform {

namespace {

constexpr std::int16_t kOffScreen = -10;

}  // namespace

Created<FocusAnchorXcb> FocusAnchorXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  auto made = std::unique_ptr<FocusAnchorXcb>(new FocusAnchorXcb(std::move(connection)));
  if (made->anchorOn(*link) == XCB_WINDOW_NONE) {
    return std::unexpected(PlatformError::failed("the X server made no focus anchor window"));
  }
  return made;
}

FocusAnchorXcb::~FocusAnchorXcb() {
  std::lock_guard lock(mutex_);
  if (auto link = anchorLink_.lock(); link && anchor_ != XCB_WINDOW_NONE) {
    xcb_destroy_window(link->get(), anchor_);
    (void)link->flush();
  }
}

xcb_window_t FocusAnchorXcb::anchorOn(const std::shared_ptr<XcbLink>& link) {
  std::lock_guard lock(mutex_);
  if (anchorLink_.lock() == link) return anchor_;
  const xcb_window_t window = xcb_generate_id(link->get());
  const std::uint32_t values[] = {1};  // override-redirect
  if (!link->check(xcb_create_window_checked(link->get(), XCB_COPY_FROM_PARENT, window, link->root(), kOffScreen,
                                             kOffScreen, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                             XCB_CW_OVERRIDE_REDIRECT, values))) {
    return XCB_WINDOW_NONE;
  }
  anchorLink_ = link;
  anchor_ = window;
  return window;
}

std::optional<FocusAnchor::Owner> FocusAnchorXcb::focused() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  auto reply = link->reply(xcb_get_input_focus(link->get()), xcb_get_input_focus_reply);
  if (!reply) return std::nullopt;
  const xcb_window_t focus = (*reply)->focus;
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
  return focus;
}

bool FocusAnchorXcb::isOwn(Owner owner) {
  std::lock_guard lock(mutex_);
  return anchor_ != XCB_WINDOW_NONE && owner == anchor_;
}

bool FocusAnchorXcb::acquire() {
  auto link = connection_->link();
  if (!link) return false;
  const xcb_window_t anchor = anchorOn(link);
  if (anchor == XCB_WINDOW_NONE) return false;
  // Override-redirect: mapped at once, so the focus request after it finds
  // the anchor viewable.
  xcb_map_window(link->get(), anchor);
  return link
      ->check(xcb_set_input_focus_checked(link->get(), XCB_INPUT_FOCUS_POINTER_ROOT, anchor, XCB_CURRENT_TIME))
      .has_value();
}

void FocusAnchorXcb::release() {
  auto link = connection_->link();
  if (!link) return;
  const xcb_window_t anchor = anchorOn(link);
  if (anchor == XCB_WINDOW_NONE) return;
  (void)link->check(xcb_unmap_window_checked(link->get(), anchor));
}

bool FocusAnchorXcb::restore(Owner owner) {
  auto link = connection_->link();
  if (!link || owner > 0xffffffffu) return false;
  const auto window = static_cast<xcb_window_t>(owner);
  // A window that closed or was hidden meanwhile cannot take the focus.
  auto attributes = link->reply(xcb_get_window_attributes(link->get(), window), xcb_get_window_attributes_reply);
  if (!attributes || (*attributes)->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  return link
      ->check(xcb_set_input_focus_checked(link->get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME))
      .has_value();
}

}  // namespace quandrel::platform
