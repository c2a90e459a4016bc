#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/display_services.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// DisplayServices on RandR 1.3: every connected output is a display. The
// primary output is the main display (else the first active, unmirrored
// one) and every rectangle is moved so that its origin is the main display's
// top-left corner. Outputs named eDP, LVDS or DSI are built-in; outputs that
// share a CRTC with an earlier one are mirrored; the name is the monitor's
// from its EDID, else the output's; the id is derived from the output's name,
// so it stays the same when the server restarts or modes change.
//
// Threads: `configuration` from any thread (a few round trips on the shared
// input connection). Watches run their callback on the connection's pump
// thread; destroying a watch waits for a callback running at that moment and
// none runs afterwards. A watch reports only when the configuration read
// after a RandR event differs from the one it last saw, and once after the
// display came back when it differs.
//
// Lifetime: holds its connection; a watch holds it too and may outlive the
// service.
class DisplayServicesXcb final : public DisplayServices {
public:
  // Unavailable when the display has no RandR 1.3.
  static Created<DisplayServicesXcb> make(std::shared_ptr<XcbConnection> connection);

  std::optional<DisplayConfiguration> configuration() override;
  Created<Watch> watchChanges(std::function<void()> changed) override;

private:
  class ChangeWatch;

  explicit DisplayServicesXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  const std::shared_ptr<XcbConnection> connection_;
};

// The monitor name of an EDID block (its 0xFC descriptor), printable ASCII
// only and trimmed; absent when the block is not EDID or names no monitor.
std::optional<std::string> edidMonitorName(std::span<const std::uint8_t> edid);
// The display id of an output name: a 32-bit FNV-1a hash, never 0.
std::uint32_t displayIdOfOutput(std::string_view outputName);
// Whether an output of this name is a built-in panel (eDP, LVDS, DSI).
bool isBuiltInOutput(std::string_view outputName);

}  // namespace quandrel::platform
