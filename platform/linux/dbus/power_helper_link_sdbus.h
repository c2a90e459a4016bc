#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <atomic>
#include <string>
#include <vector>

#include "platform/linux/dbus/dbus_connection.h"
#include "platform/power_helper_link.h"

namespace quandrel::platform {

// PowerHelperLink on the system bus: the helper is the D-Bus system service
// of the power helper program, started on demand by the bus through systemd.
//
// - supported: systemd (org.freedesktop.systemd1) and logind
//   (org.freedesktop.login1) are on the bus, running or activatable; read
//   once when the link is made, waiting at most `Options::initialWait`.
// - registration: systemd's GetUnitFileState of the helper's unit. "static",
//   "enabled", "enabled-runtime", "indirect", "linked", "linked-runtime",
//   "generated", "transient", "alias" and "disabled" are `enabled` (the bus
//   starts a unit that is not enabled at boot all the same); "masked" and
//   "masked-runtime" are `requiresApproval` (an administrator has to unmask
//   it); no such unit is `notRegistered`; no answer within
//   `Options::registrationWait`, any other error or state is `notFound` (an
//   answer that comes later is kept for the next reading).
// - helperInstalled: the helper program is a regular executable file owned
//   by `Options::owner` that nobody else may write, and every other
//   installed file (unit, activation file, bus policy) is a regular file.
// - registerHelper: installing is the registration; true when installed.
// - openApprovalSettings: there is no such place; logs how an administrator
//   allows the helper.
//
// Each connection is a bus connection of its own, so the helper's lease ends
// with it. Before its first request it asks the bus to start the helper, looks
// up the name's owner and demands GetConnectionUnixUser of it to be
// `Options::owner`; requests then go to that unique name, never to the
// well-known one. It is invalidated once that checked owner is no longer the
// name's owner, or the bus connection is lost. Each request (the check
// included) ends within `Options::replyDeadline`.
//
// Threads: any thread may call; replies and invalidations run on the bus
// threads (QueuedPowerHelperLink posts them on). `registration` blocks its
// caller for at most `Options::registrationWait`.
class PowerHelperLinkSdbus final : public PowerHelperLink {
public:
  struct Options {
    // The bus the helper is on; empty: the system bus.
    std::string busAddress;
    // The user who must own the helper's bus name and its program: root.
    unsigned owner = 0;
    double replyDeadline = kReplyDeadline;
    std::chrono::milliseconds initialWait{1000};
    std::chrono::milliseconds registrationWait{500};
    // The helper program and the other files its installation puts in place.
    std::filesystem::path helperProgram;
    std::vector<std::filesystem::path> installedFiles;
  };

  static constexpr const char* kSystemd = "org.freedesktop.systemd1";
  static constexpr const char* kSystemdPath = "/org/freedesktop/systemd1";
  static constexpr const char* kSystemdManager = "org.freedesktop.systemd1.Manager";
  static constexpr const char* kGetUnitFileState = "GetUnitFileState";
  static constexpr const char* kLogind = "org.freedesktop.login1";
  // The helper's systemd unit.
  static std::string unitName();
  // The installed system's files (the install step's locations).
  static Options installedOptions();

  static std::unique_ptr<PowerHelperLinkSdbus> make(Options options);
  ~PowerHelperLinkSdbus() override;

  bool supported() const override { return supported_; }
  Registration registration() override;
  std::unique_ptr<Connection> connect(std::function<void()> invalidated) override;
  bool helperInstalled() const override;
  bool registerHelper() override;
  void openApprovalSettings() override;

  // The registration that a GetUnitFileState answer means.
  static Registration registrationOf(const DbusReply& reply);

private:
  PowerHelperLinkSdbus(Options options, std::shared_ptr<DbusConnection> bus);

  const Options options_;
  std::shared_ptr<DbusConnection> bus_;
  bool supported_ = false;
  // The last registration read; answers may come after their reader gave up.
  std::shared_ptr<std::atomic<Registration>> last_ = std::make_shared<std::atomic<Registration>>(Registration::notFound);
};

}  // namespace quandrel::platform
