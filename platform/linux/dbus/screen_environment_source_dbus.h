#pragma once

#include <chrono>
#include <memory>

#include "platform/linux/dbus/dbus_connection.h"
#include "platform/linux/dbus/dbus_property_watch.h"
#include "platform/screen_environment_source.h"

namespace quandrel::platform {

// The lid, power and sleep part of a ScreenEnvironmentSource, from the
// system bus: UPower (org.freedesktop.UPower: LidIsPresent, LidIsClosed,
// OnBattery) and logind's manager (BlockInhibited, Docked, HandleLidSwitch,
// HandleLidSwitchExternalPower, HandleLidSwitchDocked). Display fields stay
// absent.
//
// `read` asks both services at once and waits at most `timeout` for each;
// a service that is missing, fails or answers a property of another type
// leaves its fields absent. Not on the bus thread.
//
// A watch's event runs on the bus thread for every PropertiesChanged of
// either service (and their first reading, and after they restart) and for
// every wake from sleep (PrepareForSleep(false)); only what the current
// owner of each name sends counts.
class ScreenEnvironmentSourceDbus final : public ScreenEnvironmentSource {
public:
  static constexpr const char* kUpowerService = "org.freedesktop.UPower";
  static constexpr const char* kUpowerPath = "/org/freedesktop/UPower";
  static constexpr const char* kUpowerInterface = "org.freedesktop.UPower";
  static constexpr const char* kLogindService = "org.freedesktop.login1";
  static constexpr const char* kLogindPath = "/org/freedesktop/login1";
  static constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
  static constexpr const char* kLogindPrepareForSleep = "PrepareForSleep";

  explicit ScreenEnvironmentSourceDbus(std::shared_ptr<DbusConnection> systemBus,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(2));

  ScreenEnvironmentReading read() override;
  Created<Watch> watch(std::function<void()> event) override;

  // The fields of each service's properties (pure; absent where a property
  // is missing or of another type).
  static void readUpower(const DbusPropertyWatch::Properties& properties, ScreenEnvironmentReading& reading);
  static void readLogind(const DbusPropertyWatch::Properties& properties, ScreenEnvironmentReading& reading);

private:
  std::shared_ptr<DbusConnection> bus_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quandrel::platform
