// The coordinator itself: construction and the lane, the message intake,
// start and stop, the per-peer settings, the change monitor, status and the
// expiry timer. Sending, receiving and the ends of transfers are in the
// files beside it.

#include "engine/clipboard/clipboard_transfer_coordinator.h"

#include <algorithm>
#include <cstdlib>

#include "engine/transport/coordinator_lane.h"
#include "engine/transport/net/endpoint.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

bool ClipboardTransferCoordinator::isSubset(const Kinds& kinds, const Kinds& of) {
  return std::includes(of.begin(), of.end(), kinds.begin(), kinds.end());
}

std::shared_ptr<ClipboardTransferCoordinator> ClipboardTransferCoordinator::make(
    std::shared_ptr<const DeviceIdentity> identity, Options options, Services services) {
  if (options.retainedByteLimit < kMinimumRetainedBytes || !(options.transferTimeout > 0)) std::abort();
  auto coordinator = adopt(std::shared_ptr<ClipboardTransferCoordinator>(
      new ClipboardTransferCoordinator(std::move(identity), options, std::move(services))));
  coordinator->wireLane();
  return coordinator;
}

ClipboardTransferCoordinator::ClipboardTransferCoordinator(std::shared_ptr<const DeviceIdentity> identity,
                                                           Options options, Services services)
    : Engine(services.lane.makeQueue(std::string(kQueueLabel), QueuePriority::utility), services.lane.mainQueue),
      identity_(std::move(identity)),
      localID_(identity_->id()),
      options_(options),
      services_(std::move(services)),
      snapshotQueue_(services_.lane.makeQueue(std::string(kSnapshotQueueLabel), QueuePriority::utility)),
      receiveQueue_(services_.lane.makeQueue(std::string(kReceiveQueueLabel), QueuePriority::utility)) {
  lastChangeCount_ = services_.pasteboard.changeCount();
  // A lane of JSON messages at utility priority.
  transport_ = CoordinatorLane::make(
      identity_, {.serviceType = kServiceType, .loopbackOnly = options_.loopbackOnly, .listenPort = options_.listenPort},
      services_.lane);
}

void ClipboardTransferCoordinator::wireLane() {
  CoordinatorLane::connect<ClipboardTransferCoordinator>(*transport_, weak_from_this(),
                                                         {.ready = &ClipboardTransferCoordinator::laneReady,
                                                          .closed = &ClipboardTransferCoordinator::closed,
                                                          .message = &ClipboardTransferCoordinator::intake});
}

void ClipboardTransferCoordinator::releaseOnQueue() {
  // A lane queue blocked on a full budget must wake before the lane goes.
  intake_->stop();
  monitor_.reset();
  if (expiryTimer_) expiryTimer_->cancel();
  expiryTimer_.reset();
  waiting_.clear();
  // Every paste completion fires once, also when the coordinator goes.
  for (auto& [peer, request] : std::exchange(pasteRequests_, {})) completePaste(std::move(request.completion), false);
}

void ClipboardTransferCoordinator::releaseOffQueue() {
  transport_.reset();
  snapshotQueue_.reset();
  receiveQueue_.reset();
}

// --- the lane's queue: intake ---

// Touches only the intake budget (which may block this queue while it is
// full) and the coordinator's queue, where the message follows the lane's
// reports posted there before it.
bool ClipboardTransferCoordinator::intake(const Uuid& peer, const WireMessage& message) {
  auto trimmed = ClipboardMessageIntake::trim(message);
  if (!trimmed) return true;
  auto reservation = intake_->reserve(ClipboardMessageIntake::cost(*trimmed));
  if (!reservation) return true;
  async([queued = QueuedMessage{peer, std::move(*trimmed), std::move(reservation)}](auto& c) mutable {
    c.receiveQueued(std::move(queued));
  });
  return true;
}

// --- operations ---

void ClipboardTransferCoordinator::start() {
  async([](auto& c) { c.startOnQueue(); });
}

void ClipboardTransferCoordinator::startOnQueue() {
  intake_->restart();
  transport_->start();
  refreshMonitor();
}

void ClipboardTransferCoordinator::stop() {
  async([](auto& c) { c.stopOnQueue(); });
}

void ClipboardTransferCoordinator::stopOnQueue() {
  monitor_.reset();
  intake_->stop();
  ++run_;
  committing_ = false;
  waiting_.clear();
  for (auto entry = sending_.begin(); entry != sending_.end();) eraseOutgoing(entry++);
  receiving_.clear();
  epochs_.clear();
  pendingRevisions_.clear();
  sendingRevisions_.clear();
  outgoing_.clear();
  outgoingGenerations_.clear();
  incoming_.clear();
  continuous_.clear();
  auto requests = std::exchange(pasteRequests_, {});
  updateExpiryTimer();
  for (auto& [peer, request] : requests) completePaste(std::move(request.completion), false);
  transport_->stop();
}

void ClipboardTransferCoordinator::updateTrust(std::vector<TrustedPeer> peers) {
  transport_->updateTrust(std::move(peers));
}

void ClipboardTransferCoordinator::connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port) {
  if (auto endpoint = net::Endpoint::parse(host, port)) transport_->connect(peer, *endpoint);
}

void ClipboardTransferCoordinator::setFallbackEndpoint(const TrustedPeer& peer, const std::string& host) {
  transport_->setFallbackEndpoint(peer, host, kDefaultPort);
}

void ClipboardTransferCoordinator::setOutgoing(const Uuid& peer, Kinds kinds, bool continuously) {
  async([peer, kinds = std::move(kinds), continuously](auto& c) { c.setOutgoingOnQueue(peer, kinds, continuously); });
}

void ClipboardTransferCoordinator::setOutgoingOnQueue(const Uuid& peer, Kinds kinds, bool continuously) {
  kinds.erase(ClipboardKind::files);
  const auto before = outgoing_.find(peer);
  const bool changed =
      before == outgoing_.end() || before->second != kinds || continuous_.contains(peer) != continuously;
  if (changed) outgoingGenerations_[peer] = Uuid::random();
  if (continuously) {
    continuous_.insert(peer);
  } else {
    continuous_.erase(peer);
  }
  outgoing_[peer] = kinds;
  std::vector<Uuid> cancelled;
  for (auto entry = sending_.begin(); entry != sending_.end();) {
    const bool drop = entry->second.peer == peer &&
                      (changed || !isSubset(entry->second.snapshot->manifest().kinds(), kinds));
    if (!drop) {
      ++entry;
      continue;
    }
    cancelled.push_back(entry->first);
    sendingRevisions_.erase(entry->first);
    eraseOutgoing(entry++);
  }
  if (changed || kinds.empty()) pendingRevisions_.erase(peer);
  updateExpiryTimer();
  if (changed) finishPaste(peer, std::nullopt, std::nullopt, false);
  for (const auto& transfer : cancelled) sendCancel(peer, transfer);
  refreshMonitor();
}

void ClipboardTransferCoordinator::setIncoming(const Uuid& peer, Kinds kinds) {
  async([peer, kinds = std::move(kinds)](auto& c) { c.setIncomingOnQueue(peer, kinds); });
}

void ClipboardTransferCoordinator::setIncomingOnQueue(const Uuid& peer, Kinds kinds) {
  kinds.erase(ClipboardKind::files);
  incoming_[peer] = kinds;
  std::vector<Uuid> cancelled;
  for (auto entry = receiving_.begin(); entry != receiving_.end();) {
    if (entry->second.peer == peer && !isSubset(entry->second.receiver->manifest().kinds(), kinds)) {
      cancelled.push_back(entry->first);
      entry = receiving_.erase(entry);
    } else {
      ++entry;
    }
  }
  updateExpiryTimer();
  for (const auto& transfer : cancelled) sendCancel(peer, transfer);
}

void ClipboardTransferCoordinator::sendCurrent(const Uuid& peer) {
  async([peer](auto& c) {
    const auto kinds = c.outgoingKinds(peer);
    if (kinds.empty()) return c.status(ClipboardStatus::sharingOff);
    c.sendCurrentOnQueue(peer, kinds, 0, std::nullopt);
  });
}

void ClipboardTransferCoordinator::preparePaste(const Uuid& peer, PasteCompletion completion) {
  asyncOr([peer, completion](auto& c) { c.preparePasteOnQueue(peer, completion); },
          [completion, &main = mainQueue()] { main.async([completion] { completion(false); }); });
}

void ClipboardTransferCoordinator::inspect(std::function<void(const Inspection&)> reply) {
  async([reply = std::move(reply)](auto& c) {
    Inspection seen;
    for (const auto& [transfer, entry] : c.sending_) seen.sending.insert(transfer);
    for (const auto& [transfer, entry] : c.receiving_) seen.receiving.insert(transfer);
    seen.pendingRevisions = c.pendingRevisions_;
    for (const auto& [peer, request] : c.pasteRequests_) seen.pasteRequests.insert(peer);
    seen.expiryTimer = c.expiryTimer_ != nullptr;
    seen.monitor = c.monitor_ != nullptr;
    seen.intakeCount = c.intake_->budget()->count();
    seen.intakeBytes = c.intake_->budget()->bytes();
    reply(seen);
  });
}

// --- state helpers ---

ClipboardTransferCoordinator::Kinds ClipboardTransferCoordinator::outgoingKinds(const Uuid& peer) const {
  auto found = outgoing_.find(peer);
  return found == outgoing_.end() ? Kinds{} : found->second;
}

ClipboardTransferCoordinator::Kinds ClipboardTransferCoordinator::incomingKinds(const Uuid& peer) const {
  auto found = incoming_.find(peer);
  return found == incoming_.end() ? Kinds{} : found->second;
}

void ClipboardTransferCoordinator::eraseOutgoing(std::map<Uuid, Outgoing>::iterator entry) {
  entry->second.current->store(false);
  sending_.erase(entry);
}

void ClipboardTransferCoordinator::refreshCurrentFlags() {
  for (const auto& [transfer, entry] : sending_) entry.current->store(currentSnapshot(transfer, entry.peer) != nullptr);
}

void ClipboardTransferCoordinator::sendCancel(const Uuid& peer, const Uuid& transfer) {
  WireMessage cancel(WireCommand::clipboardCancel);
  cancel.transfer = transfer;
  transport_->send(std::move(cancel), peer);
}

void ClipboardTransferCoordinator::status(ClipboardStatus status) {
  postMain([status](auto& c) {
    if (c.onStatus) c.onStatus(status);
  });
}

void ClipboardTransferCoordinator::record(DiagnosticCode code, const Uuid& peer, std::int64_t value) {
  services_.lane.recorder.record(code, peer, 0, value);
}

// The monitor exists while some peer takes every local change. Made, it
// takes the clipboard already there as handled, unless a received state is
// being written just now.
void ClipboardTransferCoordinator::refreshMonitor() {
  const bool needed = std::any_of(continuous_.begin(), continuous_.end(),
                                  [&](const Uuid& peer) { return !outgoingKinds(peer).empty(); });
  if (!needed) {
    monitor_.reset();
    return;
  }
  if (monitor_) return;
  const auto change = services_.pasteboard.changeCount();
  if (publishing_ == 0) lastChangeCount_ = change;
  monitor_ = services_.observer.observe(services_.pasteboard, queue(), [weak = weak_from_this()](std::int64_t change) {
    if (auto self = live(weak)) self->poll(change);
  });
}

// The timer runs while any transfer is in flight.
void ClipboardTransferCoordinator::updateExpiryTimer() {
  if (sending_.empty() && receiving_.empty()) {
    if (expiryTimer_) expiryTimer_->cancel();
    expiryTimer_.reset();
    return;
  }
  if (!expiryTimer_) scheduleExpiry();
}

void ClipboardTransferCoordinator::scheduleExpiry() {
  expiryTimer_ = after(kExpiryInterval, [](auto& c) {
    c.scheduleExpiry();
    c.expireTransfers(c.now());
  });
}

// --- lane events ---

void ClipboardTransferCoordinator::laneReady(const Uuid& peer, const Uuid& epoch) {
  epochs_[peer] = epoch;
  refreshCurrentFlags();
  postMain([peer](auto& c) {
    if (c.onConnected) c.onConnected(peer);
  });
  const auto pending = pendingRevisions_.find(peer);
  if (pending == pendingRevisions_.end()) return;
  const auto kinds = outgoingKinds(peer);
  if (pending->second == services_.pasteboard.changeCount() && continuous_.contains(peer) && !kinds.empty())
    sendCurrentOnQueue(peer, kinds, 0, std::nullopt);
}

}  // namespace quandrel
