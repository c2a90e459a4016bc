#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/wire/workspace_update_state.h"
#include "platform/updater.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// The program's update driver: an ordinary cycle passes every event to the
// updater's standard driver (its windows); a requested cycle (`request`
// present when the check begins) shows nothing, reports its states through
// `request` and asks `authorized` at its decision points. A requested cycle
// never marks a version as skipped: every refusal answers dismiss, so the
// person can still install that version later.
//
// Threads: main queue only. Lives as long as its controller.
class WorkspaceUpdateDriver final : public platform::UpdateDriver {
public:
  WorkspaceUpdateDriver(MainQueue& main, Scheduler& clock, double installAnswerDelay);
  ~WorkspaceUpdateDriver() override;

  // The updater's own driver; set once the updater exists.
  platform::UpdateDriver* standard = nullptr;
  // Runs on the main queue after each cycle has ended.
  std::function<void()> didFinish;
  // Present while a requested install runs; every state goes through it.
  std::function<void(WorkspaceUpdateState)> request;
  // Asked at the decision points of a requested install.
  std::function<bool()> authorized = [] { return false; };
  // The running cycle is a requested install without windows.
  bool remoteCycle = false;

  void checkBegan() override;
  void updateFound(const platform::UpdateItem& item, std::function<void(platform::UpdateAnswer)> reply) override;
  void noUpdateFound(std::optional<platform::NoUpdateReason> reason, std::function<void()> acknowledge) override;
  void updaterFailed(const std::string& error, std::function<void()> acknowledge) override;
  void downloadBegan() override;
  void readyToInstall(std::function<void(platform::UpdateAnswer)> reply) override;
  void installing() override;
  void cycleEnded() override;

private:
  void report(WorkspaceUpdateState state);

  MainQueue& main_;
  Scheduler& clock_;
  const double installAnswerDelay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<WorkItem> pendingAnswer_;
};

}  // namespace quandrel
