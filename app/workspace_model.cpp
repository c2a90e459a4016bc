// The kernel's construction and start, the features' life cycle (listening
// on and off, the runtime, the housekeeping timer, the pause of pointer and
// keyboard sharing, termination) and the rules with their access records.

#include "app/workspace_model.h"

#include "engine/pairing/local_network_address.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

std::shared_ptr<WorkspaceModel> WorkspaceModel::make(Parts parts) {
  return std::shared_ptr<WorkspaceModel>(new WorkspaceModel(std::move(parts)));
}

WorkspaceModel::WorkspaceModel(Parts parts)
    : mainQueue_(parts.mainQueue),
      mainClock_(parts.mainClock),
      pathObserver_(parts.pathObserver),
      controlPort_(parts.controlPort),
      launchedFromApplications_(parts.launchedFromApplications),
      identity_(std::move(parts.identity)),
      hostInfo_(std::move(parts.hostInfo)),
      settings_(parts.stateDirectory, publication_, logger_),
      peers_(parts.stateDirectory, publication_, logger_),
      control_(std::move(parts.controlLane)),
      context_{.publication = publication_,
               .settings = settings_,
               .peers = peers_,
               .control = control_,
               .runtime = *this,
               .identity = identity_,
               .mainQueue = parts.mainQueue,
               .makeQueue = parts.makeQueue,
               .clock = parts.mainClock,
               .recorder = parts.recorder,
               .logger = logger_} {
  peers_.load();
  settings_.load(peers_.list());
}

// Releasing the kernel stops nothing: stopping is the job of `setListening`,
// `stopInput` and `terminate`, which run while it is alive. Its features
// and their engines are released with it, each silently (runtime/engine.h).
// Features go in the reverse of their order: what was built on others goes
// first.
WorkspaceModel::~WorkspaceModel() {
  cancelTimers();
  while (!features_.empty()) features_.pop_back();
}

void WorkspaceModel::start(std::vector<std::shared_ptr<WorkspaceFeature>> features, WorkspaceDisplays& displays,
                           WorkspacePermissionGate& permissions, bool canReceiveInput) {
  features_ = std::move(features);
  displays_ = &displays;
  permissions_ = &permissions;
  canReceiveInput_ = canReceiveInput;
  wireControlLane();
  each([](WorkspaceFeature& f) { f.prepare(); });
  control_.lane().updateTrust(peers_.list());
  each([&](WorkspaceFeature& f) { f.peersChanged(peers_.list()); });
  setListening(true);
  each([](WorkspaceFeature& f) { f.started(); });
}

void WorkspaceModel::dismissError() { publication_.dismissError(); }

void WorkspaceModel::showNotice(WorkspaceAlert notice) { publication_.showNotice(std::move(notice)); }

std::string WorkspaceModel::computerName() const {
  if (hostInfo_) {
    if (auto name = hostInfo_->computerName(); !name.empty()) return name;
  }
  return std::string(kFallbackComputerName);
}

std::string WorkspaceModel::advertisedName() const {
  const auto& local = settings_.preferences().localName;
  if (local && !local->empty()) return *local;
  return computerName();
}

bool WorkspaceModel::permissionsGranted() const { return permissions_ && permissions_->granted(); }

void WorkspaceModel::presentPermissionSetup() {
  if (permissions_) permissions_->presentSetup();
}

void WorkspaceModel::describe(WireMessage& message) const {
  for (const auto& feature : features_) feature->describe(message);
}

// --- listening ---

void WorkspaceModel::setListening(bool on) {
  if (!on) {
    stopEngines();
    return each([](WorkspaceFeature& f) { f.authorizationChanged(); });
  }
  publication_.change([](WorkspaceState& s) { s.workspace.listening = true; });
  if (!launchedFromApplications_) return permissions_->requireInstallation();
  each([](WorkspaceFeature& f) { f.listening(); });
  if (!permissionsGranted() || permissions_->waitsForContinue()) return waitForPermissions();
  if (runtimeStarted_) return applyRules();
  startRuntime();
}

void WorkspaceModel::waitForPermissions() {
  permissions_->waitForGrants();
  publication_.change([](WorkspaceState& s) { s.workspace.status = WorkspaceStatus::completePermissions; });
}

void WorkspaceModel::startRuntime() {
  runtimeStarted_ = true;
  publication_.change([](WorkspaceState& s) { s.workspace.pointerRuntimeEnabled = true; });
  control_.lane().start();
  each([](WorkspaceFeature& f) { f.runtimeStarted(); });
  applyDirectConnectionHints();
  applyRules();
  if (!maintenanceTimer_) scheduleMaintenance();
}

void WorkspaceModel::scheduleMaintenance() {
  auto handle = std::make_shared<WorkItem>();
  auto timer = mainClock_.after(kMaintenanceInterval, [life = std::weak_ptr(life_), handle, this] {
    mainQueue_.async([life, handle, this] {
      if (!life.lock() || handle->isCancelled()) return;
      maintenanceTimer_.reset();
      each([](WorkspaceFeature& f) { f.maintenance(); });
      if (runtimeStarted_) scheduleMaintenance();
    });
  });
  handle->setCancelHook([timer] { timer->cancel(); });
  maintenanceTimer_ = handle;
}

void WorkspaceModel::cancelTimers() {
  if (permissions_) permissions_->stopWaiting();
  if (maintenanceTimer_) maintenanceTimer_->cancel();
  maintenanceTimer_.reset();
}

// Features stop in the reverse of their order: what was built on others
// goes first.
void WorkspaceModel::stopEngines() {
  publication_.change([](WorkspaceState& s) { s.workspace.listening = false; });
  runtimeStarted_ = false;
  cancelTimers();
  publication_.change([](WorkspaceState& s) {
    s.workspace.pointerRuntimeEnabled = false;
    s.rules.receiving.clear();
    s.rules.receivingFiles.clear();
    s.rules.sendingClipboard.clear();
    s.rules.receivingClipboard.clear();
    s.rules.sharingScreen.clear();
  });
  for (auto feature = features_.rbegin(); feature != features_.rend(); ++feature) (*feature)->stopped();
  control_.lane().stop();
  control_.closedAll();
  publication_.change([](WorkspaceState& s) {
    s.workspace.connected.clear();
    s.workspace.status = WorkspaceStatus::stopped;
  });
}

// --- pointer and keyboard pause ---

void WorkspaceModel::stopInput() {
  publication_.change([](WorkspaceState& s) {
    s.workspace.pointerRuntimeEnabled = false;
    s.rules.receiving.clear();
  });
  each([](WorkspaceFeature& f) { f.inputPaused(true); });
  each([](WorkspaceFeature& f) { f.authorizationChanged(); });
  for (const auto& peer : state().workspace.connected) sendAccess(peer, false);
}

void WorkspaceModel::resumeInput() {
  publication_.change([](WorkspaceState& s) { s.workspace.pointerRuntimeEnabled = true; });
  applyRules();
  each([](WorkspaceFeature& f) { f.inputResumed(); });
}

void WorkspaceModel::terminate() {
  stopInput();
  each([](WorkspaceFeature& f) { f.terminating(); });
  control_.lane().stop();
}

void WorkspaceModel::displaysChanged() { each([](WorkspaceFeature& f) { f.displaysChanged(); }); }

void WorkspaceModel::controlChanged(const std::optional<Uuid>& peer) {
  each([&](WorkspaceFeature& f) { f.controlChanged(peer); });
}

void WorkspaceModel::screenHandoffModeChanged(const Uuid& peer) {
  each([&](WorkspaceFeature& f) { f.screenHandoffModeChanged(peer); });
}

// --- rules and access records ---

void WorkspaceModel::applyRules() {
  each([](WorkspaceFeature& f) { f.authorizationChanged(); });
  const auto& current = state();
  if (!current.workspace.listening || !runtimeStarted_ || !permissionsGranted()) return;
  const auto& preferences = settings_.preferences();
  const bool input = current.workspace.pointerRuntimeEnabled && canReceiveInput_;
  WorkspaceRulesState rules;
  WorkspaceRules policies;
  for (const auto& peer : current.workspace.peers) {
    rules.handoffEdges.insert_or_assign(peer.id(), preferences.preferences(peer.id()).edge);
    std::optional<WorkspaceAccess> access;
    if (auto found = current.workspace.peerAccess.find(peer.id()); found != current.workspace.peerAccess.end()) {
      access = found->second;
    }
    const WorkspaceRuntimePolicy policy(preferences.preferences(peer.id()), input,
                                        preferences.blocksIncomingControl(), access);
    policies.emplace_back(peer.id(), policy);
    if (policy.receiveInput) rules.receiving.insert(peer.id());
    if (policy.receiveFiles) rules.receivingFiles.insert(peer.id());
    if (policy.sendClipboard) rules.sendingClipboard.insert(peer.id());
    if (policy.receiveClipboard) rules.receivingClipboard.insert(peer.id());
    if (policy.shareScreen) rules.sharingScreen.insert(peer.id());
  }
  publication_.change([&](WorkspaceState& s) { s.rules = std::move(rules); });
  each([&](WorkspaceFeature& f) { f.authorizationChanged(); });
  each([&](WorkspaceFeature& f) { f.rulesApplied(policies); });
  for (const auto& [peer, policy] : policies) {
    if (state().workspace.connected.contains(peer)) sendAccess(peer, false);
  }
}

WorkspaceAccess WorkspaceModel::accessFor(const Uuid& peer) const {
  const auto& rules = state().rules;
  const auto preferences = settings_.peer(peer);
  WorkspaceAccess access(rules.receiving.contains(peer), rules.sharingScreen.contains(peer));
  access.receivesClipboard = rules.receivingClipboard.contains(peer);
  access.sendsClipboard = preferences.sendClipboard;
  access.receivesFiles = rules.receivingFiles.contains(peer);
  access.sendsFiles = preferences.sendsFiles();
  return access;
}

void WorkspaceModel::sendAccess(const Uuid& peer, bool force) {
  const WorkspaceAccess access = accessFor(peer);
  if (!force) {
    auto sent = sentAccess_.find(peer);
    if (sent != sentAccess_.end() && sent->second == access) return;
  }
  sentAccess_.insert_or_assign(peer, access);
  WireMessage message(WireCommand::workspaceAccess);
  message.workspaceAccess = access;
  control_.send(peer, std::move(message));
}

// --- peers ---

void WorkspaceModel::peersChanged() {
  control_.lane().updateTrust(peers_.list());
  each([&](WorkspaceFeature& f) { f.peersChanged(peers_.list()); });
  applyDirectConnectionHints();
}

void WorkspaceModel::peerForgotten(const Uuid& peer) {
  publication_.change([&](WorkspaceState& s) {
    s.rules.receiving.erase(peer);
    s.rules.handoffEdges.erase(peer);
  });
  each([](WorkspaceFeature& f) { f.authorizationChanged(); });
  each([&](WorkspaceFeature& f) { f.peerForgotten(peer); });
  control_.lane().updateTrust(peers_.list());
  each([&](WorkspaceFeature& f) { f.peersChanged(peers_.list()); });
}

void WorkspaceModel::applyDirectConnectionHints() {
  const auto local = LocalNetworkAddress::safeIPv4(pathObserver_.localInterfaces());
  std::vector<std::pair<TrustedPeer, std::string>> hints;
  for (const auto& peer : peers_.list()) {
    const std::vector<std::string> hosts = peer.hosts().value_or(std::vector<std::string>{});
    const auto host = LocalNetworkAddress::bestPeerHost(hosts, local);
    if (!host) continue;
    control_.lane().setFallbackEndpoint(peer, *host, controlPort_);
    hints.emplace_back(peer, *host);
  }
  each([&](WorkspaceFeature& f) { f.connectionHints(hints); });
}

}  // namespace quandrel
