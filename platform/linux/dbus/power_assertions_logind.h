#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/dbus/dbus_connection.h"
#include "platform/power_assertions.h"
#include "runtime/file_descriptor.h"

namespace quandrel::platform {

// The system-idle piece of PowerAssertions: an inhibitor lock of logind
// (org.freedesktop.login1 on the system bus) against "idle" in "block"
// mode, held as the file descriptor Inhibit returns and released by closing
// it. Only idle is inhibited, never "sleep": a suspend the person asks for,
// or a closed lid, still puts the machine to sleep.
//
// `acquire` blocks for Inhibit's reply (at most `timeout`); without logind
// nothing is held. The lock is held only while logind still has its end of
// it: a logind that stopped (and did not take its locks back on restart)
// leaves none, so `held` says so and the next `acquire` asks again. It
// declares no user activity: `pulse` answers false.
// One caller at a time; not on the bus thread.
class PowerAssertionsLogind final : public PowerAssertions {
public:
  static constexpr const char* kService = "org.freedesktop.login1";
  static constexpr const char* kManagerPath = "/org/freedesktop/login1";
  static constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
  static constexpr const char* kWhat = "idle";
  static constexpr const char* kWho = "Quandrel";
  static constexpr const char* kMode = "block";

  explicit PowerAssertionsLogind(std::shared_ptr<DbusConnection> systemBus,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(2));
  ~PowerAssertionsLogind() override;
  PowerAssertionsLogind(const PowerAssertionsLogind&) = delete;
  PowerAssertionsLogind& operator=(const PowerAssertionsLogind&) = delete;

  Held acquire(const std::string& reason) override;
  void release() override;
  bool pulse() override { return false; }
  Held held() const override { return {.systemIdle = lockHeld()}; }

private:
  // The lock is the writing end of logind's pipe: it stops holding anything
  // once nothing reads the other end.
  bool lockHeld() const;

  std::shared_ptr<DbusConnection> bus_;
  std::chrono::milliseconds timeout_;
  // The inhibitor lock; empty while none is held.
  FileDescriptor lock_;
};

}  // namespace quandrel::platform
