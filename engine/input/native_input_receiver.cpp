#include "engine/input/native_input_receiver.h"

#include <algorithm>
#include <utility>

#include "engine/input/input_log_values.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

using input_log::flag;

// The text by which held inputs are ordered when released: "button(0)"
// before "key(0)", "key(100)" before "key(54)".
std::string releaseOrderText(const OwnedInput& input) {
  return (input.kind() == OwnedInput::Kind::button ? "button(" : "key(") + std::to_string(input.value()) + ")";
}

// The packet that lifts one held input, or nothing for a key code that no
// event can carry.
InputPacket liftPacket(const OwnedInput& input, std::uint64_t& flags, platform::NativePoint location) {
  InputPacket packet;
  if (input.kind() == OwnedInput::Kind::button) {
    const auto button = static_cast<std::uint8_t>(input.value());
    packet.type = button == 0   ? NativeInputCodec::kLeftMouseUp
                  : button == 1 ? NativeInputCodec::kRightMouseUp
                                : NativeInputCodec::kOtherMouseUp;
    packet.button = button;
  } else if (auto modifier = NativeInputCodec::modifierMask(input.value())) {
    flags &= ~(*modifier | NativeInputCodec::deviceModifierMask(input.value()).value_or(0));
    packet.type = NativeInputCodec::kFlagsChanged;
    packet.key = input.value();
  } else {
    packet.type = NativeInputCodec::kKeyUp;
    packet.key = input.value();
  }
  packet.flags = flags;
  packet.x = location.x;
  packet.y = location.y;
  packet.clickCount = 1;
  return packet;
}

}  // namespace

std::shared_ptr<NativeInputReceiver> NativeInputReceiver::make(Services services) {
  auto queue = std::make_unique<ExclusiveEngineQueue>(
      services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive));
  ExclusiveEngineQueue& exclusive = *queue;
  return adopt(
      std::shared_ptr<NativeInputReceiver>(new NativeInputReceiver(std::move(services), std::move(queue), exclusive)));
}

NativeInputReceiver::NativeInputReceiver(Services services, std::unique_ptr<EngineQueue> queue,
                                         ExclusiveEngineQueue& exclusive)
    : Engine(std::move(queue), services.mainQueue), exclusive_(exclusive), services_(std::move(services)) {}

void NativeInputReceiver::releaseOnQueue() {
  // A message may be under way on a caller's thread.
  exclusive_.runExclusively([this] {
    if (timer_) timer_->cancel();
    timer_.reset();
    orderedWork_.clear();
    if (layoutSelection_) layoutSelection_->second->withdraw();
  });
}

void NativeInputReceiver::runHereOrQueue(std::function<void(NativeInputReceiver&)> work) {
  if (isReleased()) return;
  // Nested in the receiver's own work, applying now would cut into the
  // message being applied.
  if (queue().isCurrent()) return async(std::move(work));
  const bool ran = exclusive_.runHere([&] {
    if (!isReleased()) work(*this);
  });
  if (!ran) async(std::move(work));
}

void NativeInputReceiver::setAuthorization(std::set<Uuid> peers) {
  async([peers = std::move(peers)](NativeInputReceiver& self) {
    self.authorized_ = peers;
    std::vector<Uuid> holders;
    for (const auto& [peer, lease] : self.leases_)
      if (!peers.contains(peer)) holders.push_back(peer);
    for (const auto& peer : holders) self.revoke(peer);
  });
}

void NativeInputReceiver::connected(const Uuid& peer, const Uuid& epoch) {
  async([peer, epoch](NativeInputReceiver& self) {
    self.revoke(peer);
    self.epochs_[peer] = epoch;
  });
}

void NativeInputReceiver::disconnected(const Uuid& peer) {
  async([peer](NativeInputReceiver& self) {
    self.epochs_.erase(peer);
    self.revoke(peer);
  });
}

void NativeInputReceiver::begin(const Uuid& peer, const Uuid& epoch, const Uuid& id, bool workspace,
                                DesktopDeparturePolicy departure, std::function<void(bool)> completion) {
  async([=, completion = std::move(completion)](NativeInputReceiver& self) mutable {
    self.beginOnQueue(peer, epoch, id, workspace, departure, std::move(completion));
  });
}

void NativeInputReceiver::beginOnQueue(const Uuid& peer, const Uuid& epoch, const Uuid& id, bool workspace,
                                       DesktopDeparturePolicy departure, std::function<void(bool)> completion) {
  const bool epochHolds = epochMatches(peer, epoch);
  const bool access = accessCheck();
  const bool authorized = authorized_.contains(peer);
  const bool busy = activeController_.has_value();
  bool granted = false;
  if (epochHolds && access && authorized) {
    auto current = leases_.find(peer);
    if (current != leases_.end() && current->second.leaseID() == id && workspacePeers_.contains(peer) == workspace) {
      granted = true;  // a repeated request keeps its deadline and policy
    } else if (workspace || !activeController_ || activeController_ == peer) {
      granted = grant(peer, id, workspace, departure);
    }
  }
  logger_.notice("Lease request peer={} granted={} epoch={} access={} authorized={} busy={}",
                 {pub(peer.toString()), flag(granted), flag(epochHolds), flag(access), flag(authorized), flag(busy)});
  if (granted && activeController_ == peer) {
    if (auto location = services_.cursor.location()) location_ = *location;
  }
  if (completion) postMain([completion = std::move(completion), granted](NativeInputReceiver&) { completion(granted); });
}

bool NativeInputReceiver::grant(const Uuid& peer, const Uuid& id, bool workspace, DesktopDeparturePolicy departure) {
  revoke(peer);
  ControlLease lease(workspace ? kRestingLeaseTimeout : kLeaseTimeout);
  if (!lease.begin(peer, id, true, now())) return false;
  leases_.insert_or_assign(peer, std::move(lease));
  startWatchdogIfNeeded();
  if (workspace) {
    workspacePeers_.insert(peer);
    departurePolicies_[peer] = departure;
  } else {
    activeController_ = peer;
  }
  return true;
}

void NativeInputReceiver::receive(const Uuid& peer, WireMessage message, HeartbeatAccepted heartbeatAccepted,
                                  EntryAccepted entryAccepted, InputApplied inputApplied) {
  Application application{.peer = peer, .message = std::move(message)};
  application.timed = inputApplied && application.message.inputTiming == true;
  application.receivedAt = application.timed ? scheduler().now() : 0;
  application.heartbeatAccepted = std::move(heartbeatAccepted);
  application.entryAccepted = std::move(entryAccepted);
  application.inputApplied = std::move(inputApplied);
  runHereOrQueue([application = std::move(application)](NativeInputReceiver& self) mutable {
    self.enqueue(application.peer, [application = std::move(application)](NativeInputReceiver& receiver) mutable {
      receiver.runRouteMessage(std::move(application));
    });
  });
}

void NativeInputReceiver::enqueue(const Uuid& peer, std::function<void(NativeInputReceiver&)> run) {
  orderedWork_.push_back({peer, std::move(run)});
  if (orderedWork_.size() <= kMaximumOrderedWork) {
    drain();
    return;
  }
  // Every peer whose messages are discarded loses its lease, so none of
  // them keeps keys or buttons held by input that will now never come.
  std::set<Uuid> discarded;
  for (const auto& item : orderedWork_) discarded.insert(item.peer);
  orderedWork_.clear();
  logger_.error("Ordered input overflow; revoking peers={}", {pub(discarded.size())});
  for (const auto& owner : discarded) revoke(owner);
}

void NativeInputReceiver::drain() {
  while (!selectingLayout_ && !orderedWork_.empty()) {
    auto item = std::move(orderedWork_.front());
    orderedWork_.pop_front();
    item.run(*this);
  }
}

void NativeInputReceiver::runRouteMessage(Application application) {
  const Uuid peer = application.peer;
  const bool hooks = callbacks_.onWorkspaceEntered || callbacks_.beforeWorkspaceEntry;
  if (!hooks || !isCurrentWorkspaceEntry(peer, application.message)) {
    const WireMessage message = application.message;
    withKeyboardLayout(peer, message, [this, application = std::move(application)] { apply(application); });
    return;
  }
  selectingLayout_ = true;
  const bool entering = activeController_ != peer;
  auto proceed = [weak = weak_from_this(), application = std::move(application)]() mutable {
    auto self = live(weak);
    if (!self) return;
    self->async([application = std::move(application)](NativeInputReceiver& receiver) mutable {
      receiver.selectingLayout_ = false;
      const WireMessage message = application.message;
      const Uuid entrant = application.peer;
      receiver.withKeyboardLayout(entrant, message,
                                  [&receiver, application = std::move(application)] { receiver.apply(application); });
      receiver.drain();
    });
  };
  postMain([peer, entering, proceed = std::move(proceed)](NativeInputReceiver& self) mutable {
    if (entering && self.callbacks_.onWorkspaceEntered) self.callbacks_.onWorkspaceEntered(peer);
    if (self.callbacks_.beforeWorkspaceEntry) {
      self.callbacks_.beforeWorkspaceEntry(std::move(proceed));
    } else {
      proceed();
    }
  });
}

// The watchdog wakes at the earliest lease deadline, not on a period: an
// accepted message only moves a deadline later, so a tick that finds every
// lease extended just sets itself to the new earliest one. A grant's
// deadline is never earlier than the others', yet one is re-armed for it all
// the same when it is.
void NativeInputReceiver::startWatchdogIfNeeded() {
  if (leases_.empty()) return;
  double earliest = expiry(leases_.begin()->first, leases_.begin()->second);
  for (const auto& [peer, lease] : leases_) earliest = std::min(earliest, expiry(peer, lease));
  if (timer_ && watchdogDeadline_ <= earliest) return;
  if (timer_) timer_->cancel();
  watchdogDeadline_ = earliest;
  timer_ = after(std::max(earliest - now(), 0.0), [](NativeInputReceiver& self) { self.watchdogTick(); });
}

// A workspace lease outlives its short timeout only while its peer's
// pointer is elsewhere.
double NativeInputReceiver::expiry(const Uuid& peer, const ControlLease& lease) const {
  if (activeController_ != peer) return lease.deadline();
  return std::min(lease.deadline(), lease.deadline() - lease.timeout() + kLeaseTimeout);
}

void NativeInputReceiver::watchdogTick() {
  timer_.reset();
  if (leases_.empty()) return;
  const double time = now();
  const bool access = accessCheck();
  std::vector<Uuid> peers;
  for (const auto& [peer, lease] : leases_) peers.push_back(peer);
  for (const auto& peer : peers) {
    auto lease = leases_.find(peer);
    if (lease == leases_.end()) continue;
    const bool expired = time >= expiry(peer, lease->second);
    if (access && !expired) continue;
    logger_.notice("Input watchdog revoked access={} expired={}", {flag(access), flag(expired)});
    revoke(peer);
  }
  startWatchdogIfNeeded();
}

void NativeInputReceiver::revoke(const Uuid& peer) {
  if (layoutSelection_ && layoutSelection_->first == peer) layoutSelection_->second->withdraw();
  auto found = leases_.find(peer);
  if (found == leases_.end()) return;
  ControlLease lease = std::move(found->second);
  leases_.erase(found);
  if (leases_.empty() && timer_) {
    timer_->cancel();
    timer_.reset();
  }
  workspacePeers_.erase(peer);
  departurePolicies_.erase(peer);
  const auto leaseID = lease.leaseID();
  auto held = lease.revoke();
  if (activeController_ == peer) {
    activeController_.reset();
    layoutDelivery_ = {};
    liftHeldInput(std::move(held));
  }
  if (leaseID && callbacks_.onLeaseEnded) {
    postMain([peer, id = *leaseID](NativeInputReceiver& self) { self.callbacks_.onLeaseEnded(peer, id); });
  }
}

void NativeInputReceiver::liftHeldInput(std::set<OwnedInput> held) {
  pendingEntryVerification_.reset();
  std::vector<OwnedInput> ordered(held.begin(), held.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const OwnedInput& a, const OwnedInput& b) { return releaseOrderText(a) < releaseOrderText(b); });
  for (const auto& input : ordered) {
    if (auto event = NativeInputCodec::event(liftPacket(input, flags_, location_))) post(std::move(*event));
  }
  flags_ = 0;
  if (callbacks_.onEnded) postMain([](NativeInputReceiver& self) { self.callbacks_.onEnded(); });
}

void NativeInputReceiver::end(const Uuid& peer, const Uuid& epoch, const Uuid& id, std::function<void()> completion) {
  async([=, completion = std::move(completion)](NativeInputReceiver& self) {
    if (self.epochMatches(peer, epoch) && self.leaseMatches(peer, id)) self.revoke(peer);
    if (completion) completion();
  });
}

void NativeInputReceiver::releaseActiveInput(std::function<void()> completion) {
  async([completion = std::move(completion)](NativeInputReceiver& self) {
    self.releaseActiveInputOnQueue();
    if (completion) completion();
  });
}

void NativeInputReceiver::releaseActiveInputOnQueue() {
  ++layoutOwnershipGeneration_;
  if (layoutSelection_) layoutSelection_->second->withdraw();
  layoutDelivery_ = {};
  if (activeController_) takeHeldInput(*activeController_);
  activeController_.reset();
}

void NativeInputReceiver::takeHeldInput(const Uuid& peer) {
  auto lease = leases_.find(peer);
  if (lease == leases_.end()) return;
  const auto held = lease->second.ownership().pressed();
  for (const auto& input : held) lease->second.release(input);
  liftHeldInput(held);
}

void NativeInputReceiver::stop(bool preservingConnections) {
  async([preservingConnections](NativeInputReceiver& self) {
    self.authorized_.clear();
    if (!preservingConnections) self.epochs_.clear();
    std::vector<Uuid> peers;
    for (const auto& [peer, lease] : self.leases_) peers.push_back(peer);
    for (const auto& peer : peers) self.revoke(peer);
  });
}

bool NativeInputReceiver::accessCheck() {
  return services_.permissions.isTrusted() && services_.permissions.mayPostEvents();
}

void NativeInputReceiver::post(platform::NativeEvent event) {
  if (event.type == NativeInputCodec::kKeyDown) event.setIntegerValue(platform::NativeEventField::keyboardAutorepeat, 0);
  services_.poster.post(event, NativeInputCodec::deliveryTap(event.type));
}

bool NativeInputReceiver::epochMatches(const Uuid& peer, const std::optional<Uuid>& epoch) const {
  auto recorded = epochs_.find(peer);
  return epoch && recorded != epochs_.end() && recorded->second == *epoch;
}

bool NativeInputReceiver::leaseMatches(const Uuid& peer, const std::optional<Uuid>& lease) const {
  auto held = leases_.find(peer);
  return lease && held != leases_.end() && held->second.leaseID() == *lease;
}

bool NativeInputReceiver::wouldAccept(const Uuid& peer, const WireMessage& message) {
  auto held = leases_.find(peer);
  if (!message.lease || !message.sequence || held == leases_.end()) return false;
  if (now() >= expiry(peer, held->second)) return false;
  ControlLease copy = held->second;
  return copy.accept(peer, *message.lease, *message.sequence, authorized_.contains(peer), now());
}

}  // namespace quandrel
