#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer_desktop_entry.h"
#include "app/workspace_presence_services.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/permissions/permission_setup_resume.h"
#include "engine/transport/net/network.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/video/video_telemetry.h"
#include "engine/wire/workspace_installed_version.h"
#include "platform/platform.h"
#include "runtime/app_localization.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// The fixed ports of the lanes the workspace model builds.
struct WorkspacePorts {
  std::uint16_t control = 42470;
  std::uint16_t input = 42476;
  std::uint16_t pairing = 42471;
  std::uint16_t file = 42472;
  std::uint16_t clipboard = 42473;
  std::uint16_t view = 42474;
};

// Everything the workspace model is built from: where it keeps its files,
// the queues and clocks it runs on, and the platform and network services it
// hands to its engines. Every reference outlives the model.
struct WorkspaceEnvironment {
  // The per-user state folder (identity, peers, preferences).
  std::filesystem::path stateDirectory;
  // Where the model lives and every engine callback arrives.
  MainQueue& mainQueue;
  // Uptime clock and timers for the model's own delays; timer functions may
  // run on any thread (the model carries them to the main queue).
  Scheduler& mainClock;
  // The queues of the engines.
  EngineQueueFactory makeQueue;
  net::Network& network;
  DiagnosticRecorder& recorder;
  // The process's video diagnostics (latency stages, stage timings).
  VideoTelemetry& telemetry;
  SharedNetworkPathObserver& pathObserver;
  // The desktop's services (discovery, host facts, ...), each created for
  // the engine that uses it.
  platform::Platform& platform;
  // The process's interface language, for the lines features word with it.
  const AppLocalization& localization;
  // The program runs from where it was installed (not from a build tree).
  bool launchedFromApplications = true;
  // The record this process was relaunched with to apply a grant; none at
  // a normal start.
  std::optional<PermissionSetupResume> permissionResume;
  std::optional<WorkspaceInstalledVersion> installedVersion;
  WorkspacePorts ports;
  // The user's small settings (the once-per-installation start-at-login
  // default); none: that default is never applied.
  UserDefaults* userDefaults = nullptr;
  // The desktop services of keep-awake, closed-lid protection, the screen
  // environment and Bluetooth proximity, made once during construction;
  // none: makeWorkspacePresenceServices with `platform`.
  std::function<WorkspacePresenceServices()> presenceServices;
  // The local network check (none: whether the program can listen for
  // connections, canListenOnLocalNetwork).
  std::function<bool()> localNetworkListens;
  // The viewer processes of opened remote applications; no program: none
  // can be opened.
  SharedAppViewers sharedAppViewers;
};

}  // namespace quandrel
