#pragma once

#include <memory>
#include <optional>

#include "platform/linux/xcb/display_services_xcb.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/screen_environment_source.h"

namespace quandrel::platform {

// The display part of a ScreenEnvironmentSource, from the X server: every
// connected RandR output is a display (as DisplayServicesXcb reads them),
// and DPMS tells whether power saving has put the displays to sleep
// (enabled and in standby, suspend or off). Lid, power and sleep fields
// stay absent; so do the displays without RandR and the sleep without DPMS.
//
// A watch's event runs on the connection's pump thread after the display
// configuration changed and whenever the screen saver turns on or off (the
// usual step before power saving; DPMS itself announces nothing).
//
// Threads: `read` from any thread but the pump's (a few round trips on the
// shared connection).
class ScreenEnvironmentSourceXcb final : public ScreenEnvironmentSource {
public:
  // Failed when the display cannot be reached.
  static Created<ScreenEnvironmentSourceXcb> make(std::shared_ptr<XcbConnection> connection);

  ScreenEnvironmentReading read() override;
  Created<Watch> watch(std::function<void()> event) override;

  // The displays of a configuration, in its order.
  static std::vector<ScreenEnvironmentReading::Display> displaysOf(const DisplayConfiguration& configuration);

private:
  class ScreenSaverWatch;

  ScreenEnvironmentSourceXcb(std::shared_ptr<XcbConnection> connection, std::unique_ptr<DisplayServicesXcb> displays)
      : connection_(std::move(connection)), displays_(std::move(displays)) {}

  const std::shared_ptr<XcbConnection> connection_;
  // Null without RandR.
  const std::unique_ptr<DisplayServicesXcb> displays_;
};

}  // namespace quandrel::platform
