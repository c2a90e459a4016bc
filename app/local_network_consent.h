#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/permissions/privacy_settings_request.h"
#include "platform/bluetooth_radio.h"
#include "platform/native_permission_check.h"
#include "platform/service_discovery.h"
#include "runtime/file_descriptor.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {

// Uses the local network once, so that the system decides about it: a TCP
// listener on a free port, advertised under the pairing service type with
// a name of its own, and a browse for that type. Seeing its own
// advertisement answers true; a browse the system refuses answers false; a
// listener that cannot be made answers none at once (every other problem is
// waited out by the caller's deadline). No connection is ever accepted.
//
// Threads: main queue; `discovery` delivers there. `done` may run more than
// once; the caller takes the first answer. Ends with `cancel` or its
// destruction.
class LocalNetworkConsent {
public:
  static constexpr std::string_view kServiceType = "_quandrel-pair._tcp";
  static constexpr std::string_view kNamePrefix = "permission-";

  LocalNetworkConsent(platform::ServiceDiscovery& discovery, std::function<void(std::optional<bool>)> done);
  ~LocalNetworkConsent();
  LocalNetworkConsent(const LocalNetworkConsent&) = delete;
  LocalNetworkConsent& operator=(const LocalNetworkConsent&) = delete;

  void start();
  void cancel();
  const std::string& name() const { return name_; }

private:
  // The bound port of a listening socket on every interface; none when it
  // cannot be made.
  std::optional<std::uint16_t> listen();

  platform::ServiceDiscovery& discovery_;
  std::function<void(std::optional<bool>)> done_;
  const std::string name_;
  FileDescriptor socket_;
  std::unique_ptr<platform::ServiceDiscovery::Publication> publication_;
  std::unique_ptr<platform::ServiceDiscovery::Browse> browse_;
};

// The privacy request operations of this program: local network through
// LocalNetworkConsent, Bluetooth through BluetoothConsent on `radio` (made
// for `main`; without one it answers at once), both without an outcome for
// Bluetooth (its state is read by its own engine), deadlines on `clock`
// carried to `main`, panes opened through `check`. Every reference outlives
// the operations.
PrivacySettingsRequest::Operations privacyOperations(platform::ServiceDiscovery& discovery,
                                                     platform::NativePermissionCheck& check, MainQueue& main,
                                                     Scheduler& clock, platform::BluetoothRadio* radio = nullptr);

}  // namespace quandrel
