#pragma once

#include <memory>

#include "platform/keyboard_focus.h"
#include "platform/linux/xcb/xcb_connection.h"

namespace quandrel::platform {

// KeyboardFocus on X11: clearing sets the input focus to PointerRoot, so
// that key events go to whichever window the pointer is over once the
// person touches the keyboard, and no window keeps the focus it had.
// Threads: any thread (one round trip on `connection`).
class KeyboardFocusXcb final : public KeyboardFocus {
public:
  static Created<KeyboardFocusXcb> make(std::shared_ptr<XcbConnection> connection);

  bool clear() override;

private:
  explicit KeyboardFocusXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  const std::shared_ptr<XcbConnection> connection_;
};

}  // namespace quandrel::platform
