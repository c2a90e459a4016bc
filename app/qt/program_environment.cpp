#include "app/qt/program_environment.h"

#include "app/qt/shared_app_viewers.h"
#include "app/shared_thread_queue.h"
#include "engine/wire/workspace_installed_version.h"
#include "platform/linux/platform_linux.h"
#include "runtime/app_localization.h"
#include "runtime/engine_queue.h"
#include "runtime/user_defaults.h"

namespace quandrel {

ProgramEnvironment::ProgramEnvironment(VideoTelemetry& telemetry)
    : telemetry_(telemetry),
      platform_(platform::makePlatform()),
      pathObserver_(SharedNetworkPathObserver::create(backgroundQueue_, *platform_)) {}

ProgramEnvironment::~ProgramEnvironment() = default;

WorkspaceEnvironment ProgramEnvironment::workspace(std::filesystem::path stateDirectory,
                                                   bool launchedFromApplications) {
  // The user's desktop entries sit beside the program's folder
  // ($XDG_DATA_HOME/applications).
  std::shared_ptr<const platform::LauncherEntries> entries;
  if (auto made = platform_->createLauncherEntries()) entries = std::move(*made);
  auto viewers = sharedAppViewers(stateDirectory.parent_path() / "applications", std::move(entries));
  return WorkspaceEnvironment{
      .stateDirectory = std::move(stateDirectory),
      .mainQueue = mainQueue_,
      .mainClock = clock_,
      .makeQueue = SharedThreadQueue::factory(backgroundQueue_, inputSourceQueue_),
      .network = network_,
      .recorder = recorder_,
      .telemetry = telemetry_,
      .pathObserver = *pathObserver_,
      .platform = *platform_,
      .localization = AppLocalization::shared(),
      .launchedFromApplications = launchedFromApplications,
      .installedVersion = WorkspaceInstalledVersion::current(),
      .userDefaults = &UserDefaults::standard(),
      .sharedAppViewers = std::move(viewers),
  };
}

}  // namespace quandrel
