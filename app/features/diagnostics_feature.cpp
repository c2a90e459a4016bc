#include "app/features/diagnostics_feature.h"

#include <algorithm>

#include "app/diagnostic_snapshot_builder.h"
#include "engine/wire/wire_command.h"
#include "runtime/atomic_file.h"

namespace quandrel {

namespace {

constexpr std::string_view kDefaultsEnabledKey = "diagnosticsEnabled";
constexpr std::string_view kDefaultsPeersKey = "diagnosticsPeers";

}  // namespace

DiagnosticsFeature::DiagnosticsFeature(WorkspaceContext& context, const std::filesystem::path& stateDirectory,
                                       EngineQueueFactory makeQueue,
                                       std::unique_ptr<platform::FolderOpener> folderOpener, UserDefaults* defaults,
                                       std::optional<WorkspaceInstalledVersion> installedVersion)
    : WorkspaceFeature(context),
      folderOpener_(std::move(folderOpener)),
      defaults_(defaults),
      installedVersion_(std::move(installedVersion)) {
  const auto folder = stateDirectory / std::string(kDiagnosticsFolder);
  auto writer = std::make_unique<DiagnosticWriter>(
      folder, makeQueue(std::string(DiagnosticWriter::kQueueLabel), QueuePriority::utility));
  diagnostics_ = std::make_unique<PairedDiagnostics>(context.recorder, std::move(writer),
                                                     [&clock = context.clock] { return clock.now(); });
  diagnostics_->send = [life = life(), &control = context.control](WireMessage message, const Uuid& peer,
                                                                   PairedDiagnostics::StillWanted stillWanted) {
    if (!life.lock()) return;
    control.lane().send(std::move(message), peer, std::move(stillWanted), nullptr);
  };
  diagnostics_->mayActivate = [life = life(), this](const Uuid& peer) { return life.lock() && mayActivate(peer); };
  diagnostics_->onChange = guarded([this] { syncDiagnosticsState(); });
}

// A peer may switch diagnostics on here while it may control this device now.
bool DiagnosticsFeature::mayActivate(const Uuid& peer) const {
  const auto& workspace = state().workspace;
  return workspace.listening && context_.runtime.runtimeStarted() && workspace.pointerRuntimeEnabled &&
         workspace.connected.contains(peer) && state().rules.receiving.contains(peer) &&
         !preferences().blocksIncomingControl() && preferences().preferences(peer).receiveInput;
}

// A peer's new access record: a withdrawn grant stops asking it; a grant
// asks it when the user defaults name it.
void DiagnosticsFeature::accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>&) {
  const auto& access = state().workspace.peerAccess.at(peer);
  if (!access.control) {
    if (diagnostics_->requestedPeers().contains(peer)) requestPeerDiagnostics(peer, false);
    return;
  }
  if (diagnostics_->locallyEnabled() && !diagnostics_->requestedPeers().contains(peer) &&
      defaultDiagnosticsPeers().contains(peer)) {
    requestPeerDiagnostics(peer, true);
  }
}

bool DiagnosticsFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  const auto command = admitted.command;
  if (command != WireCommand::workspaceDiagnosticsState && command != WireCommand::workspaceDiagnosticsRequest &&
      command != WireCommand::workspaceDiagnosticsReport) {
    return false;
  }
  diagnostics_->receive(message, peer);
  return true;
}

// --- user defaults ---

std::set<Uuid> DiagnosticsFeature::defaultDiagnosticsPeers() const {
  std::set<Uuid> peers;
  if (!defaults_) return peers;
  auto value = defaults_->value(kDefaultsPeersKey);
  if (!value || !value->is_array()) return peers;
  for (const auto& entry : *value) {
    if (!entry.is_string()) continue;
    if (auto id = Uuid::fromString(entry.get<std::string>())) peers.insert(*id);
  }
  return peers;
}

void DiagnosticsFeature::applyDiagnosticsDefaults() {
  if (!defaults_) return;
  if (defaults_->value(kDefaultsEnabledKey) != json::Json(true)) return;
  logger().notice("Diagnostics switched on by the user defaults", {});
  setDiagnosticsEnabled(true);
}

// --- the person's operations ---

void DiagnosticsFeature::setDiagnosticsEnabled(bool on) {
  diagnostics_->setEnabled(on);
  syncDiagnosticsState();
}

void DiagnosticsFeature::requestPeerDiagnostics(const Uuid& peer, bool enabled) {
  if (enabled) {
    const auto& access = state().workspace.peerAccess;
    auto found = access.find(peer);
    if (!state().workspace.connected.contains(peer) || found == access.end() || !found->second.control) return;
  }
  diagnostics_->requestRemote(enabled, peer);
}

void DiagnosticsFeature::revealDiagnostics() {
  const auto& folder = diagnostics_->directory();
  try {
    ensurePrivateDirectory(folder);
  } catch (const std::exception& error) {
    logger().notice("Diagnostics folder not created: {}", {pub(error.what())});
  }
  if (!folderOpener_) return folderNotShown(folder, "no folder opener");
  folderOpener_->open(folder, [this, life = life(), folder](const auto& outcome) {
    if (!life.lock() || outcome) return;
    folderNotShown(folder, outcome.error().reason);
  });
}

// The person learns where the folder is, to open it themselves.
void DiagnosticsFeature::folderNotShown(const std::filesystem::path& folder, const std::string& reason) {
  logger().notice("Diagnostics folder not shown: {}", {pub(reason)});
  showError(UserText<DesktopNotice>(DesktopNotice::folderNotShown, {folder.string()}));
}

// --- published state and timer ---

std::vector<Uuid> DiagnosticsFeature::peerOrder() const {
  std::vector<Uuid> ids;
  ids.reserve(state().workspace.peers.size());
  for (const auto& peer : state().workspace.peers) ids.push_back(peer.id());
  return ids;
}

void DiagnosticsFeature::syncDiagnosticsState() {
  inputGeneration_ = Uuid::random();
  inputSnapshots_.clear();
  inputTickAt_.reset();
  armMeasurements(diagnostics_->inputMeasurementDeadlines(peerOrder()));
  change([&](WorkspaceState& s) {
    s.diagnostics.enabled = diagnostics_->enabled();
    s.diagnostics.peers = diagnostics_->peersReporting();
  });
  announce();
  if (diagnostics_->enabled()) {
    if (!timer_) scheduleTick();
  } else if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
}

void DiagnosticsFeature::scheduleTick() {
  timer_ = later(kDiagnosticsInterval, [this] {
    timer_.reset();
    tick();
    if (diagnostics_->enabled() && !timer_) scheduleTick();
  });
}

// The pointer crossing measures input latency toward the peers with a
// deadline, and shared windows record their frames and input for them.
void DiagnosticsFeature::armMeasurements(const std::map<Uuid, double>& deadlines) {
  if (sources_.configureInput) sources_.configureInput(deadlines);
  if (sources_.configureSharedWindows) sources_.configureSharedWindows(deadlines, inputGeneration_);
}

void DiagnosticsFeature::startInputCollection() {
  inputCollecting_ = true;
  auto collected = guarded<std::map<Uuid, InputDiagnosticSnapshot>>(
      [this, generation = inputGeneration_](std::map<Uuid, InputDiagnosticSnapshot> snapshots) {
        inputCollecting_ = false;
        if (!diagnostics_->enabled() || generation != inputGeneration_) return;
        inputSnapshots_ = std::move(snapshots);
        inputCollectedAt_ = now();
      });
  // Without a pointer crossing (this desktop cannot capture input) nothing
  // is measured: the collection is empty, on a later turn.
  if (sources_.collectInput) return sources_.collectInput(std::move(collected));
  context_.mainQueue.async([collected = std::move(collected)] { collected({}); });
}

// One diagnostics tick.
void DiagnosticsFeature::tick() {
  const double current = now();
  const double gapMS = inputTickAt_ ? (current - *inputTickAt_) * 1000 : 0;
  inputTickAt_ = current;
  const auto deadlines = diagnostics_->inputMeasurementDeadlines(peerOrder());
  armMeasurements(deadlines);
  if (!inputCollecting_ && !deadlines.empty()) startInputCollection();
  diagnostics_->tick(peerOrder(), [&](const Uuid& peer) {
    DiagnosticSnapshotFacts facts{state(), preferences(), installedVersion_};
    if (sources_.environment) facts.environment = sources_.environment();
    if (sources_.proximity) facts.proximity = sources_.proximity(peer);
    if (sources_.takeSharedWindows) facts.sharedWindows = sources_.takeSharedWindows(peer);
    auto input = inputSnapshots_.find(peer);
    if (deadlines.contains(peer) && input != inputSnapshots_.end()) {
      facts.input = input->second;
      facts.input->reportIntervalMS = gapMS;
      facts.input->snapshotAgeMS += std::max(current - inputCollectedAt_, 0.0) * 1000;
    }
    return buildDiagnosticSnapshot(peer, facts);
  });
  if (!diagnostics_->enabled()) return syncDiagnosticsState();
  if (state().diagnostics.peers != diagnostics_->peersReporting()) {
    change([&](WorkspaceState& s) { s.diagnostics.peers = diagnostics_->peersReporting(); });
  }
}

}  // namespace quandrel
