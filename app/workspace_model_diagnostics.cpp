// Diagnostics: the paired exchange's construction and feeds, the published
// diagnostics state, the 2 s report tick with its input measurements, the
// snapshot this machine reports about each peer, and the user's operations
// (switch, per-peer request, showing the log folder).
//
// A person without a diagnostics switch in the window turns diagnostics on
// through the user defaults: "diagnosticsEnabled" true switches them on for
// half an hour when the program starts, and "diagnosticsPeers" (UUID texts)
// names the peers asked to report once they grant this machine control.

#include <algorithm>

#include "app/diagnostic_snapshot_builder.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"
#include "runtime/atomic_file.h"

namespace quandrel {

namespace {

constexpr std::string_view kDefaultsEnabledKey = "diagnosticsEnabled";
constexpr std::string_view kDefaultsPeersKey = "diagnosticsPeers";

}  // namespace

// --- construction and feeds ---

void WorkspaceModel::buildDiagnosticsExchange() {
  const auto folder = environment_.stateDirectory / std::string(kDiagnosticsFolder);
  auto writer = std::make_unique<DiagnosticWriter>(
      folder, environment_.makeQueue(std::string(DiagnosticWriter::kQueueLabel), QueuePriority::utility));
  diagnostics_ = std::make_unique<PairedDiagnostics>(environment_.recorder, std::move(writer),
                                                     [&clock = environment_.mainClock] { return clock.now(); });
  diagnostics_->send = [weak = weak_from_this()](WireMessage message, const Uuid& peer,
                                                 PairedDiagnostics::StillWanted stillWanted) {
    auto self = weak.lock();
    if (!self || !self->transport_) return;
    self->transport_->send(std::move(message), peer, std::move(stillWanted), nullptr);
  };
  diagnostics_->mayActivate = [weak = weak_from_this()](const Uuid& peer) {
    auto self = weak.lock();
    return self && self->diagnosticsMayActivate(peer);
  };
  diagnostics_->onChange = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->syncDiagnosticsState();
  };
  if (auto made = environment_.platform.createFolderOpener()) {
    folderOpener_ = std::move(*made);
  } else {
    logger_.notice("No folder opener ({}); the diagnostics folder cannot be shown", {pub(made.error().reason)});
  }
}

// A peer may switch diagnostics on here while it may control this machine now.
bool WorkspaceModel::diagnosticsMayActivate(const Uuid& peer) const {
  return state_.listening && runtimeStarted_ && state_.pointerRuntimeEnabled && state_.connected.contains(peer) &&
         state_.receiving.contains(peer) && !preferences_.blocksIncomingControl() &&
         preferences_.preferences(peer).receiveInput;
}

void WorkspaceModel::diagnosticsAuthorizationChanged() { diagnostics_->authorizationChanged(); }

void WorkspaceModel::diagnosticsAccessChanged(const Uuid& peer, const WorkspaceAccess& access) {
  if (!access.control) {
    if (diagnostics_->requestedPeers().contains(peer)) requestPeerDiagnostics(peer, false);
    return;
  }
  if (diagnostics_->locallyEnabled() && !diagnostics_->requestedPeers().contains(peer) &&
      defaultDiagnosticsPeers().contains(peer)) {
    requestPeerDiagnostics(peer, true);
  }
}

// --- user defaults ---

std::set<Uuid> WorkspaceModel::defaultDiagnosticsPeers() const {
  std::set<Uuid> peers;
  if (!environment_.userDefaults) return peers;
  auto value = environment_.userDefaults->value(kDefaultsPeersKey);
  if (!value || !value->is_array()) return peers;
  for (const auto& entry : *value) {
    if (!entry.is_string()) continue;
    if (auto id = Uuid::fromString(entry.get<std::string>())) peers.insert(*id);
  }
  return peers;
}

void WorkspaceModel::applyDiagnosticsDefaults() {
  if (!environment_.userDefaults) return;
  if (environment_.userDefaults->value(kDefaultsEnabledKey) != json::Json(true)) return;
  logger_.notice("Diagnostics switched on by the user defaults", {});
  setDiagnosticsEnabled(true);
}

// --- the user's operations ---

void WorkspaceModel::setDiagnosticsEnabled(bool on) {
  diagnostics_->setEnabled(on);
  syncDiagnosticsState();
}

void WorkspaceModel::requestPeerDiagnostics(const Uuid& peer, bool enabled) {
  if (enabled) {
    auto access = state_.peerAccess.find(peer);
    if (!state_.connected.contains(peer) || access == state_.peerAccess.end() || !access->second.control) return;
  }
  diagnostics_->requestRemote(enabled, peer);
}

void WorkspaceModel::revealDiagnostics() {
  const auto& folder = diagnostics_->directory();
  try {
    ensurePrivateDirectory(folder);
  } catch (const std::exception& error) {
    logger_.notice("Diagnostics folder not created: {}", {pub(error.what())});
  }
  if (!folderOpener_) return;
  if (auto opened = folderOpener_->open(folder); !opened) {
    logger_.notice("Diagnostics folder not shown: {}", {pub(opened.error().reason)});
  }
}

// --- published state and timer ---

std::vector<Uuid> WorkspaceModel::diagnosticPeerOrder() const {
  std::vector<Uuid> ids;
  ids.reserve(state_.peers.size());
  for (const auto& peer : state_.peers) ids.push_back(peer.id());
  return ids;
}

void WorkspaceModel::syncDiagnosticsState() {
  inputDiagnosticGeneration_ = Uuid::random();
  inputDiagnosticSnapshots_.clear();
  inputDiagnosticTickAt_.reset();
  armDiagnosticMeasurements(diagnostics_->inputMeasurementDeadlines(diagnosticPeerOrder()));
  change([&](WorkspaceState& s) {
    s.diagnosticsEnabled = diagnostics_->enabled();
    s.diagnosticPeers = diagnostics_->peersReporting();
  });
  announce();
  if (diagnostics_->enabled()) {
    if (!diagnosticsTimer_) scheduleDiagnosticsTick();
  } else if (diagnosticsTimer_) {
    diagnosticsTimer_->cancel();
    diagnosticsTimer_.reset();
  }
}

void WorkspaceModel::scheduleDiagnosticsTick() {
  diagnosticsTimer_ = afterOnMain(kDiagnosticsInterval, [](WorkspaceModel& model) {
    model.diagnosticsTimer_.reset();
    model.updateDiagnostics();
    if (model.diagnostics_->enabled() && !model.diagnosticsTimer_) model.scheduleDiagnosticsTick();
  });
}

// The pointer controller measures input latency toward the peers with a
// deadline; the shared-window recorders take theirs here once they are built.
void WorkspaceModel::armDiagnosticMeasurements(const std::map<Uuid, double>& deadlines) {
  if (pointer_ && pointer_->controller) pointer_->controller->configureInputDiagnostics(deadlines);
}

// The pointer controller's snapshots of every measured peer; none without
// a controller (this desktop cannot capture input). `completion` runs on
// the main queue.
void WorkspaceModel::collectInputDiagnostics(
    std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion) {
  if (pointer_ && pointer_->controller) return pointer_->controller->collectInputDiagnostics(std::move(completion));
  environment_.mainQueue.async([completion = std::move(completion)] { completion({}); });
}

void WorkspaceModel::startInputCollection() {
  inputDiagnosticCollecting_ = true;
  collectInputDiagnostics([weak = weak_from_this(), generation = inputDiagnosticGeneration_](auto snapshots) {
    auto self = weak.lock();
    if (!self) return;
    self->inputDiagnosticCollecting_ = false;
    if (!self->diagnostics_->enabled() || generation != self->inputDiagnosticGeneration_) return;
    self->inputDiagnosticSnapshots_ = std::move(snapshots);
    self->inputDiagnosticCollectedAt_ = self->environment_.mainClock.now();
  });
}

// One diagnostics tick.
void WorkspaceModel::updateDiagnostics() {
  const double now = environment_.mainClock.now();
  const double gapMS = inputDiagnosticTickAt_ ? (now - *inputDiagnosticTickAt_) * 1000 : 0;
  inputDiagnosticTickAt_ = now;
  const auto deadlines = diagnostics_->inputMeasurementDeadlines(diagnosticPeerOrder());
  armDiagnosticMeasurements(deadlines);
  if (!inputDiagnosticCollecting_ && !deadlines.empty()) startInputCollection();
  diagnostics_->tick(diagnosticPeerOrder(), [&](const Uuid& peer) {
    DiagnosticSnapshotFacts facts{state_, preferences_, environment_.installedVersion};
    facts.environment = reportedScreenEnvironment(presence_->screenEnvironment->current());
    facts.proximity = proximityDiagnosticSnapshot(peer);
    auto input = inputDiagnosticSnapshots_.find(peer);
    if (deadlines.contains(peer) && input != inputDiagnosticSnapshots_.end()) {
      facts.input = input->second;
      facts.input->reportIntervalMS = gapMS;
      facts.input->snapshotAgeMS += std::max(now - inputDiagnosticCollectedAt_, 0.0) * 1000;
    }
    return buildDiagnosticSnapshot(peer, facts);
  });
  if (!diagnostics_->enabled()) return syncDiagnosticsState();
  if (state_.diagnosticPeers != diagnostics_->peersReporting()) {
    change([&](WorkspaceState& s) { s.diagnosticPeers = diagnostics_->peersReporting(); });
  }
}

}  // namespace quandrel
