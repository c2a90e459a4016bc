#include "app/update_controller.h"

#include "app/localized_format.h"
#include "app/workspace_update_driver.h"
#include "engine/wire/localized_text.h"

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
  if (auto error = updater_->start(*driver_)) setStatus(localizedFormat(kStartFailed, {*error}));
}

void UpdateController::refreshCanCheck() {
  const bool value = updater_ && updater_->canCheckForUpdates() && (!driver_ || !driver_->request);
  if (value != canCheck_) {
    canCheck_ = value;
    if (changed) changed();
  }
  if (canCheck_ && readinessChanged) readinessChanged();
}

void UpdateController::setStatus(std::string status) {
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
    setStatus(localizedText(kBusy));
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

std::string UpdateController::label(WorkspaceUpdateState state) {
  switch (state) {
    case WorkspaceUpdateState::checking: return localizedText("Checking for updates\u2026");
    case WorkspaceUpdateState::downloading: return localizedText("Downloading update\u2026");
    case WorkspaceUpdateState::installing: return localizedText("Installing \u00b7 reconnecting after restart\u2026");
    case WorkspaceUpdateState::current: return localizedText("Already up to date");
    case WorkspaceUpdateState::failed: return localizedText("Update failed. Check the other Mac.");
    case WorkspaceUpdateState::busy: return localizedText(kBusy);
    case WorkspaceUpdateState::denied: return localizedText("Updates blocked: control from this Mac is not allowed.");
    case WorkspaceUpdateState::approvalRequired:
      return localizedText("This update needs approval on the other Mac.");
  }
  return {};
}

}  // namespace quandrel
