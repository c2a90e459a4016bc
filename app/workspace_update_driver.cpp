#include "app/workspace_update_driver.h"

namespace quandrel {

using platform::UpdateAnswer;

WorkspaceUpdateDriver::WorkspaceUpdateDriver(MainQueue& main, Scheduler& clock, double installAnswerDelay)
    : main_(main), clock_(clock), installAnswerDelay_(installAnswerDelay) {}

// A delayed answer still pending runs without the driver and dismisses.
WorkspaceUpdateDriver::~WorkspaceUpdateDriver() { *alive_ = false; }

void WorkspaceUpdateDriver::report(WorkspaceUpdateState state) {
  if (request) request(state);
}

void WorkspaceUpdateDriver::checkBegan() {
  remoteCycle = static_cast<bool>(request);
  if (!remoteCycle && standard) standard->checkBegan();
}

void WorkspaceUpdateDriver::updateFound(const platform::UpdateItem& item, std::function<void(UpdateAnswer)> reply) {
  if (!remoteCycle) {
    if (standard) standard->updateFound(item, std::move(reply));
    return;
  }
  if (!authorized()) {
    report(WorkspaceUpdateState::denied);
    return reply(UpdateAnswer::dismiss);
  }
  // Updates that need a person's decision are never installed on request.
  if (item.informationOnly || item.majorUpgrade) {
    report(WorkspaceUpdateState::approvalRequired);
    return reply(UpdateAnswer::dismiss);
  }
  report(WorkspaceUpdateState::downloading);
  reply(UpdateAnswer::install);
}

void WorkspaceUpdateDriver::noUpdateFound(std::optional<platform::NoUpdateReason> reason,
                                          std::function<void()> acknowledge) {
  if (!remoteCycle) {
    if (standard) standard->noUpdateFound(reason, std::move(acknowledge));
    return;
  }
  const bool current =
      reason == platform::NoUpdateReason::onLatestVersion || reason == platform::NoUpdateReason::onNewerThanLatest;
  report(current ? WorkspaceUpdateState::current : WorkspaceUpdateState::failed);
  acknowledge();
}

void WorkspaceUpdateDriver::updaterFailed(const std::string& error, std::function<void()> acknowledge) {
  if (!remoteCycle) {
    if (standard) standard->updaterFailed(error, std::move(acknowledge));
    return;
  }
  report(WorkspaceUpdateState::failed);
  acknowledge();
}

void WorkspaceUpdateDriver::downloadBegan() {
  if (!remoteCycle) {
    if (standard) standard->downloadBegan();
    return;
  }
  report(WorkspaceUpdateState::downloading);
}

// A requested cycle answers dismiss, never "skip this version": a refusal on
// behalf of a peer must not hide the version from this machine's own person.
void WorkspaceUpdateDriver::readyToInstall(std::function<void(UpdateAnswer)> reply) {
  if (!remoteCycle) {
    if (standard) standard->readyToInstall(std::move(reply));
    return;
  }
  if (!authorized()) {
    report(WorkspaceUpdateState::denied);
    return reply(UpdateAnswer::dismiss);
  }
  report(WorkspaceUpdateState::installing);
  std::weak_ptr<bool> alive = alive_;
  pendingAnswer_ = clock_.after(installAnswerDelay_, [this, alive, reply = std::move(reply), &main = main_] {
    main.async([this, alive, reply] {
      // The authorisation is asked once more, just before installing.
      auto living = alive.lock();
      const bool install = living && *living && authorized();
      reply(install ? UpdateAnswer::install : UpdateAnswer::dismiss);
    });
  });
}

void WorkspaceUpdateDriver::installing() {
  if (!remoteCycle) {
    if (standard) standard->installing();
    return;
  }
  report(WorkspaceUpdateState::installing);
}

void WorkspaceUpdateDriver::cycleEnded() {
  if (!remoteCycle && standard) standard->cycleEnded();
  remoteCycle = false;
  request = nullptr;
  authorized = [] { return false; };
  main_.async([this, alive = std::weak_ptr<bool>(alive_)] {
    auto living = alive.lock();
    if (living && *living && didFinish) didFinish();
  });
}

}  // namespace quandrel
