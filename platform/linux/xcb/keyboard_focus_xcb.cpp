#include "platform/linux/xcb/keyboard_focus_xcb.h"

namespace quandrel::platform {

Created<KeyboardFocusXcb> KeyboardFocusXcb::make(std::shared_ptr<XcbConnection> connection) {
  if (auto link = connection->linkOrError(); !link) return std::unexpected(link.error());
  return std::unique_ptr<KeyboardFocusXcb>(new KeyboardFocusXcb(std::move(connection)));
}

bool KeyboardFocusXcb::clear() {
  auto link = connection_->link();
  if (!link) return false;
  return link
      ->check(xcb_set_input_focus_checked(link->get(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                                          XCB_CURRENT_TIME))
      .has_value();
}

}  // namespace quandrel::platform
