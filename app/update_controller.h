#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/status/updates_status.h"
#include "engine/wire/workspace_update_state.h"
#include "platform/updater.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/user_text.h"

namespace quandrel {

class WorkspaceUpdateDriver;

// The program's front end over the software updater. It serves the
// "Check for Updates…" command (an ordinary check with the updater's own
// windows), installs that a peer requested or that end a batch update (run
// without windows, progress reported as WorkspaceUpdateState values), and
// publishes its state for the settings section.
//
// Without an updater (the platform updates through its package manager) the
// controller is inert: `canCheck` stays false and every requested install
// reports `failed`, so a peer can never make this machine download or
// install anything.
//
// Threads: main queue only; the updater's observations and events arrive
// there. Callbacks handed out hold the controller weakly. One per process,
// made at start-up and kept for its life; the workspace model holds it
// weakly.
class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
  // Seconds between the "installing" report and the answer to a ready update.
  static constexpr double kInstallAnswerDelay = 0.3;

  using Authorization = std::function<bool()>;
  using Progress = std::function<void(WorkspaceUpdateState)>;

  // `updater` null: inert. `version` is the installed version string shown
  // in the settings ("—" when the program has none).
  static std::shared_ptr<UpdateController> make(std::unique_ptr<platform::UpdaterBackend> updater,
                                                MainQueue& main, Scheduler& clock, std::string version);
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // --- published state ---
  // A check can start now and no requested install runs.
  bool canCheck() const { return canCheck_; }
  // Mirror of the updater's automatic-check setting.
  bool automatic() const { return automatic_; }
  // The last status line: start-up failure, refusal, or the label of the
  // last state of a requested install; none before any.
  const std::optional<UserText<UpdateStatus>>& status() const { return status_; }
  const std::string& version() const { return version_; }
  // The program can install on request (it has an updater).
  bool hasUpdater() const { return updater_ != nullptr; }

  // Called after every change of the published state.
  std::function<void()> changed;
  // Called whenever `canCheck` has just been recomputed as true. Set by the
  // workspace model.
  std::function<void()> readinessChanged;

  // The menu command and the settings button: only while `canCheck`, starts
  // the updater's ordinary check with its windows.
  void checkForUpdates();
  // The settings switch; nothing happens without an updater.
  void setAutomatic(bool on);
  // One update cycle without windows. `authorized` is asked when an update
  // is found, when it is ready and once more just before installing;
  // `progress` receives every state in order, on the main queue (`failed`
  // at once without an updater, `busy` while a check cannot start or
  // another requested install runs).
  void installRequestedUpdate(Authorization authorized = [] { return true; }, Progress progress = [](auto) {});

  // The status line of a state.
  static UpdateStatus label(WorkspaceUpdateState state);

private:
  friend class WorkspaceUpdateDriver;
  UpdateController(std::unique_ptr<platform::UpdaterBackend> updater, MainQueue& main, Scheduler& clock,
                   std::string version);
  void construct();
  void refreshCanCheck();
  void setStatus(UserText<UpdateStatus> status);

  MainQueue& main_;
  Scheduler& clock_;
  std::string version_;
  std::unique_ptr<WorkspaceUpdateDriver> driver_;
  std::unique_ptr<platform::UpdaterBackend> updater_;
  bool updaterCanCheck_ = false;
  bool canCheck_ = false;
  bool automatic_ = false;
  std::optional<UserText<UpdateStatus>> status_;
};

}  // namespace quandrel
