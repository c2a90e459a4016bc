#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input_tap.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// The display connections that input taps and cursor presentations of one
// display share, and the one place that holds their grabs: one connection
// reads the raw events, another holds the grabs (the server gives a client's
// raw events to its own grab rather than to its root window selection, so a
// grab on the reading connection would blind the taps). X allows one
// pointer grab per client, so a tap that swallows input and a cursor held
// in place (confined to a 1×1 input-only window at its position) are one
// grab, made again whenever either wish changes:
// - the pointer is grabbed while any tap swallows or any cursor is held,
//   confined to the holding window while a cursor is held;
// - the keyboard is grabbed while any tap swallows.
// Grabs never pass events on (owner_events off, no core events selected):
// input reaches no other application while they are held; the XInput raw
// events the taps read still arrive.
//
// Threads: every member may be called from any thread; grab changes are
// serialized by a lock and wait for the server's answer. The connection's
// pump thread is where tap participants run.
//
// Lifetime: shared per display by every tap and presentation made on it;
// the last holder letting go ends the connection (and with it its grabs and
// hides).
class XcbInputHub final : public XcbConnection::Participant {
public:
  // The hub of `display` (empty: $DISPLAY), shared; unavailable without
  // XInput 2.2 or XFixes.
  static std::expected<std::shared_ptr<XcbInputHub>, PlatformError> shared(const std::string& display);
  ~XcbInputHub() override;

  // The connection the taps read, and the one that grabs, hides and warps.
  XcbConnection& connection() { return *connection_; }
  XcbConnection& grabs() { return *grabs_; }

  // One more (or one fewer) tap swallowing input; false when the grab was
  // refused (another client holds the pointer or keyboard), the count then
  // unchanged.
  bool swallow(bool on);
  // One more (or one fewer) cursor held in place; false when refused.
  bool holdCursor(bool on);
  // Moves a held cursor's window to (x, y) so that the cursor, kept inside
  // it by the server, can be warped there; nothing while none is held.
  void moveHold(std::int16_t x, std::int16_t y);

  std::optional<NativePoint> pointerLocation();
  std::optional<InputTap::InputState> inputState();

  void connected(XcbLink& link) override;

private:
  // Told when the grabbing connection comes and goes: its grabs go with it.
  class GrabWatch;

  XcbInputHub(std::shared_ptr<XcbConnection> connection, std::shared_ptr<XcbConnection> grabs);
  void grabsConnected(XcbLink& link);
  void grabsLost();

  // Makes the server's grabs match the counts; false when refused (lock held).
  bool apply(int swallowers, int holders);
  bool grabPointer(XcbLink& link, bool confined);
  bool ensureHoldWindow(XcbLink& link);
  void dropHoldWindow(XcbLink& link);

  const std::shared_ptr<XcbConnection> connection_;
  const std::shared_ptr<XcbConnection> grabs_;
  std::unique_ptr<GrabWatch> watch_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  std::unique_ptr<XcbConnection::Registration> watchRegistration_;

  std::mutex mutex_;
  int swallowers_ = 0;
  int holders_ = 0;
  bool pointerGrabbed_ = false;
  bool pointerConfined_ = false;
  bool keyboardGrabbed_ = false;
  xcb_window_t holdWindow_ = XCB_WINDOW_NONE;
};

}  // namespace quandrel::platform
