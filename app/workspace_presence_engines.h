#pragma once

// The presence engines of the workspace model and the model's bookkeeping
// around them (keep-awake edits and requests, proximity diagnostics, the
// waiting screen environment requests). Main queue only.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "app/workspace_presence_services.h"
#include "engine/presence/bluetooth_proximity.h"
#include "engine/presence/closed_lid_keep_awake.h"
#include "engine/presence/keep_awake_coordinator.h"
#include "engine/presence/proximity_signal_formatter.h"
#include "engine/presence/screen_environment_monitor.h"
#include "engine/presence/screen_environment_request_loop.h"
#include "engine/presence/screen_handoff_lifecycle.h"
#include "engine/wire/records/screen_environment.h"
#include "runtime/engine_queue.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The one pending keep-awake edit of a peer: its token, the value asked for
// and whether a person made it.
struct KeepAwakeEdit {
  Uuid token;
  bool value = false;
  bool user = false;
};

// A peer waiting for this device's screen environment, on the connection
// epoch its request arrived with (none when unknown).
struct ScreenEnvironmentWaiter {
  Uuid peer;
  std::optional<Uuid> epoch;
  friend bool operator==(const ScreenEnvironmentWaiter&, const ScreenEnvironmentWaiter&) = default;
};

// The engines take their peer sets unordered.
inline std::unordered_set<Uuid> unorderedPeers(const std::set<Uuid>& peers) {
  return std::unordered_set<Uuid>(peers.begin(), peers.end());
}

struct WorkspacePresenceEngines {
  WorkspacePresenceServices services;
  std::unique_ptr<MainQueueScheduler> scheduler;
  std::unique_ptr<EngineQueue> readQueue;

  std::shared_ptr<KeepAwakeCoordinator> awake;
  std::shared_ptr<ClosedLidKeepAwake> closedLidPower;
  std::shared_ptr<ScreenEnvironmentMonitor> screenEnvironment;
  std::shared_ptr<ScreenEnvironmentRequestLoop> screenEnvironmentRequests;
  std::shared_ptr<ScreenHandoffLifecycle> screenHandoff;
  std::shared_ptr<BluetoothProximity> proximity;

  // Keep-awake towards peers.
  std::map<Uuid, KeepAwakeEdit> awakeEdits;
  std::map<Uuid, Uuid> awakeRequests;
  std::map<Uuid, double> awakeACKTimes;
  bool closedLidSetupOffered = false;

  // Proximity.
  std::map<Uuid, std::unique_ptr<ProximityDiagnostics>> diagnostics;
  std::optional<ScreenEnvironment> previousLocalEnvironment;
  bool bluetoothReturnToSetup = false;

  // Screen environment requests: at most one reading in flight, whose
  // waiters get its result, and the waiters of the one reading queued
  // after it. A reading of an earlier generation (before a stop) is dropped.
  std::vector<ScreenEnvironmentWaiter> readingWaiters;
  std::vector<ScreenEnvironmentWaiter> queuedWaiters;
  bool readingInFlight = false;
  std::uint64_t readingGeneration = 0;
};

}  // namespace quandrel
