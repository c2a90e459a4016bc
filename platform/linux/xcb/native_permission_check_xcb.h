#pragma once

#include <memory>
#include <string>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/native_permission_check.h"
#include "platform/platform_error.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// NativePermissionCheck on X11. The server asks no one, so each answer is
// whether the capability works now: accessibility and the preflights while
// the display connection is usable (and has the extension); listening by
// selecting raw key events on the root window on a probe connection of its
// own, which is closed at once (so no selection of the shared connection is
// disturbed and no event is ever read); posting by XTEST; screen access by
// reading one pixel of the root window. Requests and settings panes do
// nothing.
//
// Threads: any thread; `checkScreenAccess` posts its completion to `queue`.
class NativePermissionCheckXcb final : public NativePermissionCheck {
public:
  // `display` names the server of `connection` for the listening probe
  // (empty: $DISPLAY).
  static Created<NativePermissionCheckXcb> make(std::shared_ptr<XcbConnection> connection, Executor& queue,
                                                std::string display = {});

  bool accessibilityTrusted() override;
  bool listenPreflight() override;
  bool canMonitorInput() override;
  bool mayPostEvents() override;
  bool screenCapturePreflight() override;
  void checkScreenAccess(std::function<void(bool)> completion) override;
  void requestAccessibility() override {}
  void requestInputMonitoring() override {}
  void requestPostEvents() override {}
  void openSettings(const std::string&) override {}

private:
  NativePermissionCheckXcb(std::shared_ptr<XcbConnection> connection, Executor& queue, std::string display)
      : connection_(std::move(connection)), queue_(queue), display_(std::move(display)) {}
  std::shared_ptr<XcbLink> usable() const;

  const std::shared_ptr<XcbConnection> connection_;
  Executor& queue_;
  const std::string display_;
};

}  // namespace quandrel::platform
