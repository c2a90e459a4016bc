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

// What the program's workspace model runs on: the Qt main queue, a clock on
// its own small queue (the model carries timer work to the main queue
// itself), one engine queue per engine, the real network, one diagnostics
// recorder, one network-path observer on its own queue, and the platform of
// makePlatform() (QUANDREL_PLATFORM=fake and the per-service choices are
// honoured), and the process's video telemetry, which outlives it.
//
// Made and destroyed on the GUI thread after the application object exists;
// it must outlive the model. Members are destroyed in reverse order, so the
// main queue, which other threads post to, goes last.
class ProgramEnvironment {
public:
  static constexpr std::string_view kClockQueueLabel = "com.brightwerks.Quandrel.main-clock";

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
  SerialQueue clockQueue_{std::string(kClockQueueLabel)};
  QueueScheduler clock_{clockQueue_};
  std::unique_ptr<platform::Platform> platform_;
  net::TlsNetwork network_;
  DiagnosticRecorder recorder_;
  SerialQueue pathQueue_{std::string(SharedNetworkPathObserver::kQueueLabel)};
  std::shared_ptr<SharedNetworkPathObserver> pathObserver_;
};

}  // namespace quandrel
