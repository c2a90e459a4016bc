#pragma once

#include <memory>

#include "platform/cursor_control.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// CursorControl on the root window of the default screen: global display
// points are root window pixels.
//
// Threads: any thread; each call is one round trip on the shared input
// connection. No callbacks. Answers "nothing" / false while the display is
// gone.
class CursorControlXcb final : public CursorControl {
public:
  static Created<CursorControlXcb> make(std::shared_ptr<XcbConnection> connection);

  std::optional<NativePoint> location() override;
  // Warps the pointer on the root window; false for a point that is not
  // finite or a move the server refused.
  bool warp(NativePoint point) override;

private:
  explicit CursorControlXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  const std::shared_ptr<XcbConnection> connection_;
};

}  // namespace quandrel::platform
