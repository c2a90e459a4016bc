#include "engine/pointer/workspace_pointer_controller.h"

#include <utility>

#include "engine/pointer/workspace_pointer_controller_state.h"
#include "engine/wire/records/keyboard_layout.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// The engine's handle on its queue, which its captures keep too.
class PointerControllerQueue final : public EngineQueue {
public:
  explicit PointerControllerQueue(std::shared_ptr<ExclusiveEngineQueue> queue) : queue_(std::move(queue)) {}

  Executor& queue() override { return queue_->queue(); }
  Scheduler& scheduler() override { return queue_->scheduler(); }
  SerialQueue& ioQueue() override { return queue_->ioQueue(); }

private:
  std::shared_ptr<ExclusiveEngineQueue> queue_;
};

}  // namespace

std::shared_ptr<WorkspacePointerController> WorkspacePointerController::make(Services services) {
  // Captured input is handled on the thread that read it while the queue
  // is idle (the capture runs in the queue's section).
  auto exclusive = std::make_shared<ExclusiveEngineQueue>(
      services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive));
  return adopt(
      std::shared_ptr<WorkspacePointerController>(new WorkspacePointerController(std::move(services), exclusive)));
}

WorkspacePointerController::WorkspacePointerController(Services services,
                                                       std::shared_ptr<ExclusiveEngineQueue> exclusive)
    : Engine(std::make_unique<PointerControllerQueue>(exclusive), services.mainQueue),
      exclusive_(std::move(exclusive)),
      services_(std::move(services)),
      state_(std::make_unique<State>()) {}

WorkspacePointerController::~WorkspacePointerController() = default;

void WorkspacePointerController::releaseOnQueue() {
  // Captured input may be under way on the thread that read it.
  exclusive_->runExclusively([this] {
    if (state_->timer) state_->timer->cancel();
    if (state_->recovery) state_->recovery->cancel();
    state_->timer.reset();
    state_->recovery.reset();
    if (auto capture = std::exchange(state_->capture, nullptr)) capture->stop();
    state_->captureReady = false;
  });
}

void WorkspacePointerController::update(std::vector<WorkspacePointerTarget> targets, DisplayPacket source,
                                        std::vector<LocalWorkspaceDisplay> localDisplays,
                                        std::vector<DevicePlacement> occupiedPlacements) {
  async([targets = std::move(targets), source, localDisplays = std::move(localDisplays),
         occupied = std::move(occupiedPlacements)](WorkspacePointerController& self) mutable {
    self.state_->localDisplays = std::move(localDisplays);
    self.state_->occupiedPlacements = std::move(occupied);
    self.replaceTargets(targets, source);
  });
}

void WorkspacePointerController::replaceTargets(const std::vector<WorkspacePointerTarget>& list,
                                                const DisplayPacket& source) {
  State& s = *state_;
  const double time = now();
  std::map<Uuid, WorkspacePointerTarget> next;
  for (const auto& target : list) {
    if (target.display.isValid()) next.emplace(target.peer, target);
  }
  for (const auto& [peer, old] : s.targets) {
    if (next.contains(peer)) continue;
    s.inputDiagnostics.reset(InputDiagnosticReset::routeChanged, peer, time);
    sendEnd(peer, old.lease);
    forget(peer);
  }
  for (const auto& [peer, target] : next) {
    auto old = s.targets.find(peer);
    if (old != s.targets.end() && old->second.lease == target.lease) continue;
    // A new lease is a new route; the old one needs no "controlEnd".
    s.inputDiagnostics.reset(InputDiagnosticReset::routeChanged, peer, time);
    s.sequences[peer] = 0;
    s.acknowledgements[peer] = time;
    s.confirmedTargets.erase(peer);
  }
  s.targets = std::move(next);
  s.logger.notice("Ready input targets={}", {pub(s.targets.size())});
  rebuildCapture(source);
  refreshTimer();
}

void WorkspacePointerController::stop(bool sendEnd) {
  async([sendEnd](WorkspacePointerController& self) { self.stopRoutes(sendEnd); });
}

void WorkspacePointerController::stopRoutes(bool sendEnd) {
  State& s = *state_;
  discardPaste();
  const double time = now();
  for (const auto& [peer, target] : s.targets) s.inputDiagnostics.reset(InputDiagnosticReset::stopped, peer, time);
  const auto ended = std::exchange(s.targets, {});
  s.sequences.clear();
  s.acknowledgements.clear();
  s.confirmedTargets.clear();
  resetMotionBatcher();
  refreshTimer();
  if (s.recovery) s.recovery->cancel();
  s.recovery.reset();
  s.captureReady = false;
  if (auto capture = std::exchange(s.capture, nullptr)) capture->stop();
  if (sendEnd) {
    for (const auto& [peer, target] : ended) this->sendEnd(peer, target.lease);
  }
  postStatus(WorkspacePointerStatus::paused);
}

void WorkspacePointerController::configurePasteSharing(std::set<Uuid> peers) {
  async([peers = std::move(peers)](WorkspacePointerController& self) mutable {
    State& s = *self.state_;
    if (s.activeLayoutPeer && !peers.contains(*s.activeLayoutPeer)) {
      // The failure action ends the route the paste was held for.
      auto barrier = s.pasteBarrier;
      barrier->cancel();
    }
    s.pastePeers = std::move(peers);
  });
}

void WorkspacePointerController::configureInputDiagnostics(std::map<Uuid, double> deadlines) {
  async([deadlines = std::move(deadlines)](WorkspacePointerController& self) {
    self.state_->inputDiagnostics.configure(deadlines, self.now());
  });
}

void WorkspacePointerController::collectInputDiagnostics(
    std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion) {
  const double requested = now();
  auto shared = std::make_shared<decltype(completion)>(std::move(completion));
  asyncOr(
      [requested, shared](WorkspacePointerController& self) {
        const double queueStart = self.now();
        // At most 32 peers: computing here costs about as much as a copy.
        auto snapshots = self.state_->inputDiagnostics.snapshots(queueStart);
        const double handedOver = self.now();
        self.mainQueue().async([weak = self.weak_from_this(), shared, snapshots = std::move(snapshots), requested,
                                queueStart, handedOver]() mutable {
          if (auto engine = live(weak)) {
            const double time = engine->now();
            for (auto& [peer, snapshot] : snapshots) {
              snapshot.controlQueueMS = (queueStart - requested) * 1000;
              snapshot.mainQueueMS = (time - handedOver) * 1000;
              snapshot.snapshotAgeMS = (time - queueStart) * 1000;
            }
          }
          (*shared)(std::move(snapshots));
        });
      },
      [shared, &main = mainQueue()] { main.async([shared] { (*shared)({}); }); });
}

void WorkspacePointerController::keyboardLayout(std::optional<std::string> identifier, std::set<Uuid> syncPeers) {
  async([identifier = std::move(identifier), syncPeers = std::move(syncPeers)](WorkspacePointerController& self) {
    State& s = *self.state_;
    s.keyboardLayoutID = identifier && KeyboardLayout::validIdentifier(*identifier) ? identifier : std::nullopt;
    s.layoutSyncPeers = syncPeers;
    if (s.capture) s.capture->setLayoutSyncPeers(syncPeers);
    for (const auto& peer : self.targetList()) {
      self.send(rawValue(WireCommand::controlHeartbeat), peer.peer, std::nullopt, std::nullopt,
                std::nullopt, false);
    }
  });
}

void WorkspacePointerController::presentSystemCursor(const Uuid& peer, bool visible) {
  async([peer, visible](WorkspacePointerController& self) {
    if (self.state_->capture) self.state_->capture->setSystemCursorPresentation(peer, visible);
  });
}

std::vector<WorkspacePointerTarget> WorkspacePointerController::targetList() const {
  std::vector<WorkspacePointerTarget> list;
  list.reserve(state_->targets.size());
  for (const auto& [peer, target] : state_->targets) list.push_back(target);
  return list;
}

void WorkspacePointerController::forget(const Uuid& peer) {
  state_->sequences.erase(peer);
  state_->acknowledgements.erase(peer);
  state_->confirmedTargets.erase(peer);
}

void WorkspacePointerController::sendEnd(const Uuid& peer, const Uuid& lease) {
  services_.send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
}

void WorkspacePointerController::postStatus(WorkspacePointerStatus status) {
  postMain([status](WorkspacePointerController& self) {
    if (self.onStatus) self.onStatus(status);
  });
}

void WorkspacePointerController::postTargetLost(const Uuid& peer) {
  postMain([peer](WorkspacePointerController& self) {
    if (self.onTargetLost) self.onTargetLost(peer);
  });
}

DisplayPacket WorkspacePointerController::mainDisplay() const {
  return services_.mainDisplayBounds ? services_.mainDisplayBounds() : DisplayPacket{};
}

}  // namespace quandrel
