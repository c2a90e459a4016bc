#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.h"

namespace quandrel::platform {

// An UpdaterBackend a test plays: it sets whether a check can start and the
// automatic-check setting (observers hear of each change at once, on the
// caller's queue), counts checks, and plays a cycle's events through
// `driver()`. Main queue only.
class FakeUpdater final : public UpdaterBackend {
public:
  // An UpdateDriver that records the events passed to the standard driver.
  class StandardDriver final : public UpdateDriver {
  public:
    void checkBegan() override { events.push_back("checkBegan"); }
    void updateFound(const UpdateItem&, std::function<void(UpdateAnswer)>) override {
      events.push_back("updateFound");
    }
    void noUpdateFound(std::optional<NoUpdateReason>, std::function<void()>) override {
      events.push_back("noUpdateFound");
    }
    void updaterFailed(const std::string&, std::function<void()>) override { events.push_back("updaterFailed"); }
    void downloadBegan() override { events.push_back("downloadBegan"); }
    void readyToInstall(std::function<void(UpdateAnswer)>) override { events.push_back("readyToInstall"); }
    void installing() override { events.push_back("installing"); }
    void cycleEnded() override { events.push_back("cycleEnded"); }

    std::vector<std::string> events;
  };

  std::optional<std::string> start(UpdateDriver& driver) override {
    driver_ = &driver;
    return startError;
  }
  bool canCheckForUpdates() const override { return canCheck_; }
  bool automaticallyChecks() const override { return automatic_; }
  void setAutomaticallyChecks(bool on) override {
    automatic_ = on;
    if (automaticChanged_) automaticChanged_(on);
  }
  void observe(std::function<void(bool)> canCheckChanged, std::function<void(bool)> automaticChanged) override {
    canCheckChanged_ = std::move(canCheckChanged);
    automaticChanged_ = std::move(automaticChanged);
    canCheckChanged_(canCheck_);
    automaticChanged_(automatic_);
  }
  void checkForUpdates() override { ++checks; }
  UpdateDriver& standardDriver() override { return standard; }

  // Knob: whether a check can start; observers hear of it.
  void setCanCheck(bool value) {
    canCheck_ = value;
    if (canCheckChanged_) canCheckChanged_(value);
  }
  // The driver `start` was given (null before).
  UpdateDriver* driver() { return driver_; }

  // What `start` answers.
  std::optional<std::string> startError;
  int checks = 0;
  StandardDriver standard;

private:
  UpdateDriver* driver_ = nullptr;
  bool canCheck_ = true;
  bool automatic_ = false;
  std::function<void(bool)> canCheckChanged_;
  std::function<void(bool)> automaticChanged_;
};

}  // namespace quandrel::platform
