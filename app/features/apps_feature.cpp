#include "app/features/apps_feature.h"

#include <algorithm>

#include "app/features/shared_applications_step.h"

#include "runtime/unicode.h"

namespace quandrel {

namespace {

AppsStatus statusOf(RemoteAppStatus status) {
  switch (status) {
    case RemoteAppStatus::channelReconnecting:
      return AppsStatus::channelReconnecting;
    case RemoteAppStatus::noAnswer:
      return AppsStatus::noAnswer;
    case RemoteAppStatus::notAllowed:
      return AppsStatus::notAllowed;
    case RemoteAppStatus::tooManyApplications:
      return AppsStatus::tooManyApplications;
  }
  return AppsStatus::none;
}

// Names ignoring case: folded, composed.
std::string sortKey(const std::string& name) {
  const std::string composed = nfc(name).value_or(name);
  return caseFold(composed).value_or(composed);
}

}  // namespace

AppsFeature::AppsFeature(WorkspaceContext& context, Services services)
    : WorkspaceFeature(context),
      inventory_(context.makeQueue(std::string(kInventoryQueueLabel), QueuePriority::userInteractive)),
      scheduler_(std::make_unique<MainQueueScheduler>(context.clock, context.mainQueue)),
      lane_(std::make_unique<RemoteViewAppLane>(services.view)) {
  coordinator_ = RemoteApplicationCoordinator::make({
      .lane = *lane_,
      .mainQueue = context.mainQueue,
      .scheduler = *scheduler_,
      .inventoryQueue = inventory_->queue(),
      .windows = std::move(services.windows),
      .applications = std::move(services.applications),
      .ownProcess = services.ownProcess,
  });
  coordinator_->onCatalogue = weakly(&AppsFeature::catalogueArrived);
  coordinator_->onWindows = weakly(&AppsFeature::windowsArrived);
  coordinator_->onStatus = weakly(&AppsFeature::statusReported);
  coordinator_->onSharingAvailability = weakly(&AppsFeature::sharingChanged);
  sharingChanged(coordinator_->sharingAvailable());
  // The view coordinator reports connections on the main queue, in order
  // with the messages its hooks hand on: a peer's epoch is recorded before
  // the first message of its connection is handled.
  if (auto view = services.view.lock()) {
    view->onApplicationConnected = weakly(&AppsFeature::linkConnected);
    view->onApplicationDisconnected = weakly(&AppsFeature::linkDisconnected);
  }
}

AppsFeature::~AppsFeature() {
  coordinator_->stop();
  coordinator_.reset();
}

// --- life cycle ---

// Viewing this computer's applications needs the screen right, a window
// list also the control right.
void AppsFeature::rulesApplied(const WorkspaceRules& rules) {
  std::set<Uuid> screen;
  std::set<Uuid> input;
  for (const auto& [peer, policy] : rules) {
    if (policy.shareScreen) screen.insert(peer);
    if (policy.receiveInput) input.insert(peer);
  }
  coordinator_->authorize(std::move(screen), std::move(input));
}

void AppsFeature::stopped() {
  coordinator_->stop();
  change([](WorkspaceState& s) { s.apps.connected.clear(); });
}

void AppsFeature::terminating() { coordinator_->stop(); }

void AppsFeature::peerForgotten(const Uuid& peer) {
  coordinator_->close(peer);
  change([&](WorkspaceState& s) {
    s.apps.catalogues.erase(peer);
    s.apps.status.erase(peer);
  });
}

// A peer that stops allowing shared apps offers none; one that starts to is
// asked at once.
void AppsFeature::accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) {
  const auto& access = state().workspace.peerAccess;
  const auto current = access.find(peer);
  if (current == access.end()) return;
  switch (sharedApplicationsStep(previous, current->second, state().apps.connected.contains(peer))) {
    case SharedApplicationsStep::closeAll:
      change([&](WorkspaceState& s) {
        s.apps.catalogues.erase(peer);
        s.apps.status.erase(peer);
      });
      return;
    case SharedApplicationsStep::browse:
      return browseApps(peer);
    case SharedApplicationsStep::none:
      return;
  }
}

// --- operations ---

std::vector<RemoteApplication> AppsFeature::availableSharedApps(const Uuid& peer) const {
  const auto& catalogues = state().apps.catalogues;
  const auto found = catalogues.find(peer);
  if (found == catalogues.end()) return {};
  std::vector<std::pair<std::string, RemoteApplication>> keyed;
  for (const auto& app : found->second) {
    if (app.isNativeSource()) keyed.emplace_back(sortKey(app.name), app);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RemoteApplication> sorted;
  for (auto& [key, app] : keyed) sorted.push_back(std::move(app));
  return sorted;
}

void AppsFeature::browseApps(const Uuid& peer) {
  if (!accessAllows(peer)) {
    logger().notice("App catalogue not requested peer={}: its access forbids shared apps", {pub(peer.toString())});
    return;
  }
  change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::loading; });
  coordinator_->requestCatalogue(peer);
}

bool AppsFeature::accessAllows(const Uuid& peer) const {
  const auto& access = state().workspace.peerAccess;
  const auto found = access.find(peer);
  return found == access.end() || found->second.sharedApps();
}

// --- reports ---

void AppsFeature::linkConnected(const Uuid& peer, const Uuid& epoch) {
  coordinator_->connected(peer, epoch);
  change([&](WorkspaceState& s) { s.apps.connected.insert(peer); });
  browseApps(peer);
}

void AppsFeature::linkDisconnected(const Uuid& peer) {
  coordinator_->disconnected(peer);
  change([&](WorkspaceState& s) { s.apps.connected.erase(peer); });
}

void AppsFeature::catalogueArrived(const Uuid& peer, const std::vector<RemoteApplication>& applications) {
  logger().notice("App catalogue received peer={} count={}",
                  {pub(peer.toString()), pub(static_cast<std::int64_t>(applications.size()))});
  change([&](WorkspaceState& s) {
    s.apps.catalogues[peer] = applications;
    s.apps.status[peer] = applications.empty() ? AppsStatus::noApplications : AppsStatus::none;
  });
}

// Until viewers show them, a window list only moves the peer's status line.
void AppsFeature::windowsArrived(const Uuid& peer, const std::string&,
                                 const std::vector<RemoteApplicationWindow>& windows, const std::optional<Bytes>&) {
  change([&](WorkspaceState& s) {
    auto& status = s.apps.status[peer];
    if (windows.empty()) {
      status = AppsStatus::openWindowThere;
    } else if (status == AppsStatus::openWindowThere) {
      status = AppsStatus::none;
    }
  });
}

void AppsFeature::statusReported(const Uuid& peer, RemoteAppStatus status) {
  change([&](WorkspaceState& s) { s.apps.status[peer] = statusOf(status); });
}

void AppsFeature::sharingChanged(bool available) {
  change(
      [&](WorkspaceState& s) { s.apps.sharing = available ? AppsSharing::available : AppsSharing::noWindowManager; });
}

}  // namespace quandrel
