#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/cursor_presentation.h"
#include "platform/linux/xcb/xcb_input_hub.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// CursorPresentation on X11, on the connection of the input taps (see
// XcbInputHub):
// - hide / show: XFixes HideCursor / ShowCursor on the root window. The
//   server counts hides per client and hides the cursor while any count is
//   above zero, whatever window is in front; this object keeps its own
//   count so that the connection's total stays balanced.
// - associate(false): the cursor is held in place (the hub's pointer grab
//   confined to a 1×1 window under it); associate(true) lets it go.
// - warp: WarpPointer on the root window, which no raw event reports.
// - placeLocal: the same warp. X delivers an ordinary motion to the windows
//   under the new position, and input taps, which read raw device events,
//   never see it.
//
// Threads: any; one user at a time. Answers false while the display is gone.
class CursorPresentationXcb final : public CursorPresentation {
public:
  static Created<CursorPresentationXcb> make(const std::string& display = {});
  ~CursorPresentationXcb() override;

  bool hide() override;
  void show() override;
  bool associate(bool attached) override;
  bool warp(NativePoint point) override;
  bool placeLocal(NativePoint point) override { return warp(point); }

private:
  explicit CursorPresentationXcb(std::shared_ptr<XcbInputHub> hub) : hub_(std::move(hub)) {}

  const std::shared_ptr<XcbInputHub> hub_;
  std::mutex mutex_;
  int hides_ = 0;
  bool held_ = false;
};

}  // namespace quandrel::platform
