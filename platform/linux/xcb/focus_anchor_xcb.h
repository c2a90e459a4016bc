#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <mutex>

#include "platform/focus_anchor.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// FocusAnchor on X11: the anchor is a 1 x 1 input-only, override-redirect
// child of the root at (-10, -10): off every screen, never managed by the
// window manager and never under the pointer. Acquiring maps it and sets
// the input focus to it (reverting to PointerRoot when it is unmapped);
// releasing unmaps it. Focus holders are the windows GetInputFocus names;
// PointerRoot and None count as no holder. Restoring sets the input focus
// to a window only while it is still viewable.
//
// Threads: one caller at a time, any thread; each call waits for its
// round trips on `connection`. After the display came back, the anchor is
// made again on the new link at the next acquisition.
class FocusAnchorXcb final : public FocusAnchor {
public:
  static Created<FocusAnchorXcb> make(std::shared_ptr<XcbConnection> connection);
  ~FocusAnchorXcb() override;

  std::optional<Owner> focused() override;
  bool isOwn(Owner owner) override;
  bool acquire() override;
  void release() override;
  bool restore(Owner owner) override;

private:
  explicit FocusAnchorXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}
  // The anchor on `link`, made on first use there; none when it cannot be.
  xcb_window_t anchorOn(const std::shared_ptr<XcbLink>& link);

  const std::shared_ptr<XcbConnection> connection_;
  std::mutex mutex_;
  std::weak_ptr<XcbLink> anchorLink_;
  xcb_window_t anchor_ = XCB_WINDOW_NONE;
};

}  // namespace quandrel::platform
