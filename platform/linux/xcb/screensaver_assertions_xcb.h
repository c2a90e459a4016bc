#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/power_assertions.h"

namespace quandrel::platform {

// The display-idle piece of PowerAssertions, from the X server's
// MIT-SCREEN-SAVER extension: while held, this client's screen saver
// suspension keeps the server from blanking the screen or powering the
// display down (DPMS); a pulse resets the server's idle timer as input
// would (ForceScreenSaver Reset), which also wakes a blanked display.
//
// The suspension belongs to the connection: when the display comes back
// after it went away, it is taken again on the new link while held.
//
// Threads: one caller at a time; each call is a round trip on the shared
// connection. Lifetime: destroying it ends the suspension.
class ScreenSaverAssertionsXcb final : public PowerAssertions, private XcbConnection::Participant {
public:
  // Unavailable when the display has no MIT-SCREEN-SAVER extension.
  static Created<ScreenSaverAssertionsXcb> make(std::shared_ptr<XcbConnection> connection);
  ~ScreenSaverAssertionsXcb() override;

  Held acquire(const std::string& reason) override;
  void release() override;
  bool pulse() override;
  Held held() const override;

private:
  explicit ScreenSaverAssertionsXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}
  void connected(XcbLink& link) override;

  const std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // Guards suspended_ between the caller and the pump thread.
  mutable std::mutex mutex_;
  bool suspended_ = false;
  // The link the suspension was taken on.
  std::weak_ptr<XcbLink> suspendedOn_;
};

}  // namespace quandrel::platform
