#pragma once

#include <filesystem>
#include <memory>

#include "app/workspace_environment.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/video/video_telemetry.h"
#include "platform/platform.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "viewer/ui/qt_main_queue.h"

namespace quandrel {

// What the program's workspace model runs on: the Qt main queue, one
// background queue that carries the clock's timers (the model carries timer
// work to the main queue itself), the network-path observer and the engines
// SharedThreadQueue::factory puts there, one queue for the engines that
// forward local input to peers, the other engines' own queues, the
// real network, one diagnostics recorder, and the platform of
// makePlatform() (QUANDREL_PLATFORM=fake and the per-service choices are
// honoured), and the process's video telemetry, which outlives it.
//
// Made and destroyed on the GUI thread after the application object exists;
// it must outlive the model. Members are destroyed in reverse order, so the
// main queue, which other threads post to, goes last.
class ProgramEnvironment {
public:
  static constexpr std::string_view kBackgroundQueueLabel = "com.brightwerks.Quandrel.background";
  static constexpr std::string_view kInputSourceQueueLabel = "com.brightwerks.Quandrel.input-sources";

  explicit ProgramEnvironment(VideoTelemetry& telemetry);
  ~ProgramEnvironment();
  ProgramEnvironment(const ProgramEnvironment&) = delete;
  ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

  // The model's environment. `launchedFromApplications` follows the
  // installed-location rule.
  WorkspaceEnvironment workspace(std::filesystem::path stateDirectory, bool launchedFromApplications);

  QtMainQueue& mainQueue() { return mainQueue_; }
  Scheduler& clock() { return clock_; }
  platform::Platform& platform() { return *platform_; }
  VideoTelemetry& telemetry() { return telemetry_; }

private:
  VideoTelemetry& telemetry_;
  QtMainQueue mainQueue_;
  SerialQueue backgroundQueue_{std::string(kBackgroundQueueLabel)};
  QueueScheduler clock_{backgroundQueue_};
  SerialQueue inputSourceQueue_{std::string(kInputSourceQueueLabel)};
  std::unique_ptr<platform::Platform> platform_;
  net::TlsNetwork network_;
  DiagnosticRecorder recorder_;
  std::shared_ptr<SharedNetworkPathObserver> pathObserver_;
};

}  // namespace quandrel
