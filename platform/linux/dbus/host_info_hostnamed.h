#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/host_info.h"
#include "platform/linux/dbus/dbus_connection.h"
#include "platform/linux/dbus/dbus_property_watch.h"

namespace quandrel::platform {

// HostInfo from hostnamed (org.freedesktop.hostname1 on the system bus): the
// computer's name is its PrettyHostname when that is set and valid UTF-8,
// else what `fallback` says (the kernel host name); the kernel release is
// `fallback`'s.
//
// HostInfo answers at once, so the pretty name is read when the backend is
// made (waiting at most `Options::initialWait` for hostnamed) and kept
// current through its PropertiesChanged signals on the connection's thread.
// Without a system bus or without hostnamed the backend answers with
// `fallback` alone (logged once per process) and takes the pretty name up
// as soon as hostnamed answers. The last pretty name read stays while the
// bus or hostnamed is away.
class HostInfoHostnamed final : public HostInfo {
public:
  struct Options {
    std::chrono::milliseconds initialWait{500};
  };

  static constexpr const char* kService = "org.freedesktop.hostname1";
  static constexpr const char* kPath = "/org/freedesktop/hostname1";
  static constexpr const char* kInterface = "org.freedesktop.hostname1";
  static constexpr const char* kPrettyHostname = "PrettyHostname";

  // Never fails: without hostnamed it is `fallback`.
  static std::unique_ptr<HostInfo> make(std::shared_ptr<DbusConnection> systemBus, std::unique_ptr<HostInfo> fallback,
                                        const Options& options);
  static std::unique_ptr<HostInfo> make(std::shared_ptr<DbusConnection> systemBus, std::unique_ptr<HostInfo> fallback);

  ~HostInfoHostnamed() override;

  std::string computerName() const override;
  std::string kernelRelease() const override;

  // The pretty name in hostnamed's properties worth showing: nothing when it
  // is missing, not a string, empty, or not valid UTF-8.
  static std::optional<std::string> prettyNameFrom(const DbusPropertyWatch::Properties& properties);

private:
  struct Shared;
  HostInfoHostnamed(std::unique_ptr<HostInfo> fallback, std::shared_ptr<Shared> shared);

  std::unique_ptr<HostInfo> fallback_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<DbusPropertyWatch> watch_;
};

}  // namespace quandrel::platform
