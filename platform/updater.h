#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quandrel::platform {

// What the program answers when an update was found or is ready to install.
enum class UpdateAnswer { install, dismiss, skipThisVersion };

// The update the updater found.
struct UpdateItem {
  // Carries information only: nothing to install.
  bool informationOnly = false;
  // An upgrade a person must decide on.
  bool majorUpgrade = false;
};

// Why a check found nothing to install.
enum class NoUpdateReason { onLatestVersion, onNewerThanLatest, other };

// The events of one update cycle. The updater calls them on its queue, in
// the order the cycle goes; each reply and acknowledgement is called at most
// once, on the same queue. A driver may answer itself or pass an event on
// to the updater's standard driver (which shows the updater's own windows).
class UpdateDriver {
public:
  virtual ~UpdateDriver() = default;

  // A user-initiated check begins.
  virtual void checkBegan() = 0;
  virtual void updateFound(const UpdateItem& item, std::function<void(UpdateAnswer)> reply) = 0;
  // `reason` absent: the updater gave none.
  virtual void noUpdateFound(std::optional<NoUpdateReason> reason, std::function<void()> acknowledge) = 0;
  // `error` is for the log and the updater's own windows only.
  virtual void updaterFailed(const std::string& error, std::function<void()> acknowledge) = 0;
  virtual void downloadBegan() = 0;
  virtual void readyToInstall(std::function<void(UpdateAnswer)> reply) = 0;
  // The installation runs; the program is about to be replaced.
  virtual void installing() = 0;
  // The cycle is over, whatever its outcome.
  virtual void cycleEnded() = 0;
};

// The software updater: checks the program's update feed, downloads and
// installs. Made only when the program has an update feed; a platform that
// updates through its package manager has none (the front end is inert).
//
// Threads: every call on the queue the updater was made for; observations
// and driver events arrive there, never inline within the call that caused
// them.
class UpdaterBackend {
public:
  virtual ~UpdaterBackend() = default;

  // Starts the updater with `driver` for the events of every cycle (the
  // driver must outlive the updater). An error text (for the log and the
  // status line) when it could not start.
  virtual std::optional<std::string> start(UpdateDriver& driver) = 0;
  // A check can start now.
  virtual bool canCheckForUpdates() const = 0;
  // The setting for automatic update checks.
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  // Delivers the current value of canCheckForUpdates and of
  // automaticallyChecks, then every change, until the updater is destroyed.
  virtual void observe(std::function<void(bool canCheck)> canCheckChanged,
                       std::function<void(bool automatic)> automaticChanged) = 0;
  // Starts a user-initiated check; its events go to the started driver.
  virtual void checkForUpdates() = 0;
  // The updater's own driver, with its windows: the default handling of
  // every event.
  virtual UpdateDriver& standardDriver() = 0;
};

}  // namespace quandrel::platform
