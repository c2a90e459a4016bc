#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/callback_gate.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/screen_capture.h"

namespace quandrel::platform {

// Follows the display server's reports about top-level windows (shown,
// hidden, moved or resized, restacked, reparented into a window manager's
// frame, closed) and says after each burst of them that a window's child
// windows may have changed. It selects structure changes of the root's
// children (SubstructureNotify on the root) on its connection and leaves
// that selection in place (other watches may rely on it). A new link after
// the display came back counts as a change.
//
// Threads: reports arrive on the connection's pump thread; `changed` runs on
// the executor, through a gate, at most one call waiting at a time.
//
// Lifetime: destroyed on the executor, no call of `changed` runs afterwards.
class ChildWindowWatchXcb final : public ScreenCapture::ChildWindowWatch, private XcbConnection::Participant {
public:
  // Null when the connection has stopped.
  static std::unique_ptr<ChildWindowWatchXcb> make(const std::shared_ptr<XcbConnection>& connection, Executor& queue,
                                                   std::function<void()> changed);
  ~ChildWindowWatchXcb() override;

  ChildWindowWatchXcb(Executor& queue, std::function<void()> changed);

private:
  // Participant (pump thread).
  void connected(XcbLink& link) override;
  void event(XcbLink& link, const xcb_generic_event_t& event) override;
  void drained(XcbLink& link) override;

  void report();

  const CallbackGate gate_;
  const std::function<void()> changed_;
  // Pump thread only.
  bool dirty_ = false;
  // A call of `changed` is posted and has not run yet.
  const std::shared_ptr<std::atomic<bool>> waiting_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<XcbConnection::Registration> registration_;
};

}  // namespace quandrel::platform
