#include "app/update_controller.h"

#include "app/workspace_update_driver.h"

namespace quandrel {

std::shared_ptr<UpdateController> UpdateController::make(std::unique_ptr<platform::UpdaterBackend> updater,
                                                         MainQueue& main, Scheduler& clock, std::string version) {
  std::shared_ptr<UpdateController> controller(
      new UpdateController(std::move(updater), main, clock, std::move(version)));
  controller->construct();
  return controller;
}

UpdateController::UpdateController(std::unique_ptr<platform::UpdaterBackend> updater, MainQueue& main,
                                   Scheduler& clock, std::string version)
    : main_(main), clock_(clock), version_(version.empty() ? "\u2014" : std::move(version)),
      updater_(std::move(updater)) {}

// The updater goes first: it holds the driver.
UpdateController::~UpdateController() { updater_.reset(); }

void UpdateController::construct() {
  if (!updater_) return;
  driver_ = std::make_unique<WorkspaceUpdateDriver>(main_, clock_, kInstallAnswerDelay);
  driver_->standard = &updater_->standardDriver();
  driver_->didFinish = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshCanCheck();
  };
  updater_->observe(
      [weak = weak_from_this(), &main = main_](bool) {
        main.async([weak] {
          if (auto self = weak.lock()) self->refreshCanCheck();
        });
      },
      [weak = weak_from_this(), &main = main_](bool on) {
        main.async([weak, on] {
          auto self = weak.lock();
          if (!self || self->automatic_ == on) return;
          self->automatic_ = on;
          if (self->changed) self->changed();
        });
      });
  if (auto error = updater_->start(*driver_)) setStatus({UpdateStatus::startFailed, {*error}});
}

void UpdateController::refreshCanCheck() {
  const bool value = updater_ && updater_->canCheckForUpdates() && (!driver_ || !driver_->request);
  if (value != canCheck_) {
    canCheck_ = value;
    if (changed) changed();
  }
  if (canCheck_ && readinessChanged) readinessChanged();
}

void UpdateController::setStatus(UserText<UpdateStatus> status) {
  if (status == status_) return;
  status_ = std::move(status);
  if (changed) changed();
}

void UpdateController::checkForUpdates() {
  if (!canCheck_) return;
  updater_->checkForUpdates();
}

void UpdateController::setAutomatic(bool on) {
  if (updater_) updater_->setAutomaticallyChecks(on);
}

void UpdateController::installRequestedUpdate(Authorization authorized, Progress progress) {
  if (!updater_ || !driver_) return progress(WorkspaceUpdateState::failed);
  if (!updater_->canCheckForUpdates() || driver_->request) {
    setStatus(UpdateStatus::busy);
    return progress(WorkspaceUpdateState::busy);
  }
  driver_->request = [weak = weak_from_this(), progress](WorkspaceUpdateState state) {
    if (auto self = weak.lock()) self->setStatus(label(state));
    progress(state);
  };
  driver_->remoteCycle = true;
  refreshCanCheck();
  driver_->authorized = std::move(authorized);
  setStatus(label(WorkspaceUpdateState::checking));
  progress(WorkspaceUpdateState::checking);
  updater_->checkForUpdates();
}

UpdateStatus UpdateController::label(WorkspaceUpdateState state) {
  switch (state) {
    case WorkspaceUpdateState::checking:
      return UpdateStatus::checking;
    case WorkspaceUpdateState::downloading:
      return UpdateStatus::downloading;
    case WorkspaceUpdateState::installing:
      return UpdateStatus::installing;
    case WorkspaceUpdateState::current:
      return UpdateStatus::current;
    case WorkspaceUpdateState::failed:
      return UpdateStatus::failed;
    case WorkspaceUpdateState::busy:
      return UpdateStatus::busy;
    case WorkspaceUpdateState::denied:
      return UpdateStatus::denied;
    case WorkspaceUpdateState::approvalRequired:
      return UpdateStatus::approvalRequired;
  }
  return UpdateStatus::failed;
}

}  // namespace quandrel
