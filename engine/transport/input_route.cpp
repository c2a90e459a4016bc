#include "engine/transport/input_route.h"

#include <algorithm>

#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/records/native_input_codec.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

// The "QDI1" packet of `message` under `epoch`, numbered 1 until the sender
// numbers it; nothing when the message cannot make one.
std::optional<Bytes> encodedInput(const WireMessage& message, const Uuid& epoch) {
  try {
    return BinaryInput::encodeMessage(epoch, 1, message);
  } catch (const Error<BinaryInputError>&) {
    return std::nullopt;
  }
}

}  // namespace

// The input state of one open peer; replaced whenever its channel is.
struct InputRoute::Peer {
  Peer(const Uuid& id, const Uuid& epoch, const Uuid& remoteEpoch) : id(id), epoch(epoch), remoteEpoch(remoteEpoch) {}
  // A peer dropped without a close (the route reset or destroyed) still
  // completes its queued input, with false.
  ~Peer() { failOutbox(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void failOutbox() {
    auto queued = std::move(outbox);
    outbox.clear();
    for (auto& entry : queued) {
      if (entry.completion) entry.completion(false);
    }
  }
  bool hasPending() const { return !sender.pending().empty(); }

  const Uuid id;
  // This side's channel epoch, which numbers what it sends.
  const Uuid epoch;
  // The peer's channel epoch; its packets under any other are stale.
  const Uuid remoteEpoch;
  InputDeliverySender sender;
  InputDeliveryReceiver receiver;
  // Waiting to be numbered, oldest first; at most kOutboxCapacity.
  std::deque<Queued> outbox;
  // True while this peer's input must use the stream.
  bool datagramFailed = false;
  // Uptime seconds before which datagrams are not tried again.
  double datagramResumeAt = 0;
  // The route last reported.
  std::optional<std::string_view> route;
};

InputRoute::InputRoute(StreamPort& stream, DatagramPort* datagrams, Timers timers, Events events, const Logger& logger)
    : stream_(stream), datagrams_(datagrams), timers_(std::move(timers)), events_(std::move(events)), logger_(logger) {}

InputRoute::~InputRoute() { reset(); }

void InputRoute::reset() {
  cancelRetry();
  auto peers = std::move(peers_);
  peers_.clear();
}

void InputRoute::open(const Uuid& peer, const Uuid& localEpoch, const Uuid& remoteEpoch) {
  close(peer);
  peers_[peer] = std::make_shared<Peer>(peer, localEpoch, remoteEpoch);
}

void InputRoute::close(const Uuid& peer) {
  auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  auto state = std::move(found->second);
  peers_.erase(found);
  bool anyPending = std::any_of(peers_.begin(), peers_.end(), [](const auto& entry) { return entry.second->hasPending(); });
  if (!anyPending) cancelRetry();
  state->failOutbox();
}

std::shared_ptr<InputRoute::Peer> InputRoute::peerFor(const Uuid& peer) const {
  auto found = peers_.find(peer);
  return found == peers_.end() ? nullptr : found->second;
}

bool InputRoute::isCurrent(const std::shared_ptr<Peer>& peer) const {
  auto found = peers_.find(peer->id);
  return found != peers_.end() && found->second == peer;
}

bool InputRoute::hasPendingInput(const Uuid& peer) const {
  auto state = peerFor(peer);
  return state && state->hasPending();
}

bool InputRoute::viaDatagram(const Peer& peer) const {
  return datagrams_ != nullptr && !peer.datagramFailed && datagrams_->isReady(peer.id);
}

// --- sending ---

void InputRoute::send(const Uuid& peer, WireMessage message, Completion completion) {
  auto state = peerFor(peer);
  if (!state) {
    if (completion) completion(false);
    return;
  }
  message.epoch = state->epoch;
  auto packet = encodedInput(message, state->epoch);
  if (!packet) {
    std::string_view field = "envelope";
    if (message.input) {
      if (auto failure = NativeInputCodec::validationFailure(*message.input)) field = *failure;
    }
    logger_.error("Rejected malformed local input field={}; connection retained", {pub(field)});
    if (completion) completion(false);
    return;
  }
  if (state->outbox.size() >= kOutboxCapacity) {
    logger_.error("Input outbox overload; reconnecting pinned channel");
    if (completion) completion(false);
    stream_.closeForInput(peer);
    return;
  }
  state->outbox.push_back(Queued{std::move(*packet), std::move(completion)});
  drain(state);
}

void InputRoute::drain(const std::shared_ptr<Peer>& peer) {
  while (isCurrent(peer) && !peer->outbox.empty() && peer->sender.pending().size() < kDrainPendingLimit) {
    Queued entry = std::move(peer->outbox.front());
    peer->outbox.pop_front();
    const double at = timers_.now();
    if (peer->datagramFailed && !peer->hasPending() && datagrams_ != nullptr && datagrams_->isReady(peer->id) &&
        at >= peer->datagramResumeAt) {
      peer->datagramFailed = false;
    }
    Bytes packet;
    try {
      packet = peer->sender.enqueue(std::move(entry.packet), at);
    } catch (const Error<BinaryInputError>&) {
      // Numbering exhausted or a clock that is not finite: this channel
      // cannot carry input any more.
      if (entry.completion) entry.completion(false);
      stream_.closeForInput(peer->id);
      return;
    }
    if (viaDatagram(*peer) && peer->sender.needsFallback(at)) fallback(peer);
    if (!isCurrent(peer)) {
      if (entry.completion) entry.completion(false);
      return;
    }
    sendPacket(std::move(packet), peer, viaDatagram(*peer), std::move(entry.completion));
  }
  scheduleRetry();
}

void InputRoute::reportRoute(Peer& peer, bool viaDatagram) {
  std::string_view label = viaDatagram ? kRouteDatagram : kRouteStream;
  if (peer.route == label) return;
  peer.route = label;
  logger_.notice("Input route peer={} lane={}", {pub(peer.id.toString()), pub(label)});
  if (events_.onRoute) events_.onRoute(peer.id, label);
}

void InputRoute::sendPacket(Bytes packet, const std::shared_ptr<Peer>& peer, bool viaDatagram, Completion completion) {
  if (!isCurrent(peer)) {
    if (completion) completion(false);
    return;
  }
  const bool datagram = viaDatagram && datagrams_ != nullptr;
  reportRoute(*peer, datagram);
  if (!datagram) {
    stream_.sendInputPacket(peer->id, std::move(packet), std::move(completion));
    return;
  }
  std::weak_ptr<Peer> weak = peer;
  datagrams_->sendInputDatagram(peer->id, std::move(packet), [this, weak, completion = std::move(completion)](bool sent) {
    auto peer = weak.lock();
    if (!peer) {
      if (completion) completion(false);
      return;
    }
    datagramSent(peer, sent, completion);
  });
}

void InputRoute::datagramSent(const std::shared_ptr<Peer>& peer, bool sent, const Completion& completion) {
  if (!isCurrent(peer)) {
    if (completion) completion(false);
    return;
  }
  if (sent) {
    if (completion) completion(true);
    return;
  }
  fallback(peer);
  // The delivery this datagram carried was either acknowledged meanwhile (the
  // acknowledgement can overtake the failed send's report) or is still
  // pending and has just been resent on the stream: either way it counts as
  // sent, unless the fall-back lost the channel.
  if (completion) completion(isCurrent(peer));
}

void InputRoute::fallback(const std::shared_ptr<Peer>& peer) {
  if (!isCurrent(peer) || peer->datagramFailed) return;
  const double at = timers_.now();
  peer->datagramFailed = true;
  peer->datagramResumeAt = at + kDatagramPause;
  for (auto& packet : peer->sender.retransmit(at, true)) {
    sendPacket(std::move(packet), peer, false, nullptr);
    if (!isCurrent(peer)) return;
  }
}

void InputRoute::datagramReady(const Uuid&) { scheduleRetry(); }

void InputRoute::datagramLost(const Uuid& peer) {
  auto state = peerFor(peer);
  if (state && state->hasPending()) fallback(state);
}

// --- retry timer ---

void InputRoute::scheduleRetry() {
  std::optional<double> earliest;
  for (const auto& [id, peer] : peers_) {
    auto deadline = peer->sender.nextActionDeadline(viaDatagram(*peer));
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  // Nothing pending: the timer would only wake the lane for nothing.
  if (!earliest) return cancelRetry();
  if (retryWork_ && retryDeadline_ && *retryDeadline_ <= *earliest) return;
  if (retryWork_) retryWork_->cancel();
  const Uuid generation = Uuid::random();
  retryGeneration_ = generation;
  retryDeadline_ = *earliest;
  retryWork_ = timers_.after(std::max(*earliest - timers_.now(), kRetryMinimumDelay),
                             [this, generation] { retryFired(generation); });
}

void InputRoute::retryFired(const Uuid& generation) {
  // A timer that was replaced but had already started does nothing.
  if (retryGeneration_ != generation) return;
  cancelRetry();
  const double at = timers_.now();
  std::vector<std::shared_ptr<Peer>> peers;
  for (const auto& [id, peer] : peers_) peers.push_back(peer);
  for (const auto& peer : peers) retryPeer(peer, at);
  scheduleRetry();
}

void InputRoute::retryPeer(const std::shared_ptr<Peer>& peer, double now) {
  if (!isCurrent(peer) || !peer->hasPending()) return;
  const auto& pending = peer->sender.pending();
  bool stalled = std::any_of(pending.begin(), pending.end(),
                             [now](const auto& entry) { return now - entry.second.firstSent >= kStallLimit; });
  if (stalled) {
    logger_.error("Input delivery stalled; reconnecting pinned channel");
    stream_.closeForInput(peer->id);
    return;
  }
  // On the stream nothing is resent: only the stall limit applies there.
  if (!viaDatagram(*peer)) return;
  if (peer->sender.needsFallback(now)) {
    fallback(peer);
    return;
  }
  for (auto& packet : peer->sender.retransmit(now, false)) {
    sendPacket(std::move(packet), peer, true, nullptr);
    if (!isCurrent(peer)) return;
  }
}

void InputRoute::cancelRetry() {
  if (retryWork_) retryWork_->cancel();
  retryWork_.reset();
  retryDeadline_.reset();
  retryGeneration_.reset();
}

// --- receiving ---

std::expected<void, ReceiveError> InputRoute::receive(const Uuid& id, const Bytes& packet, bool viaDatagram) {
  auto peer = peerFor(id);
  if (!peer) return std::unexpected(ReceiveError::malformedInput);
  BinaryInput::Envelope envelope;
  try {
    envelope = BinaryInput::decode(packet);
  } catch (const Error<BinaryInputError>&) {
    return std::unexpected(ReceiveError::malformedInput);
  }
  if (!envelope.message) {
    // An acknowledgement of this side's numbering; one for an earlier
    // channel's epoch is stale.
    if (envelope.epoch != peer->epoch) return {};
    if (envelope.delivery == 0 || envelope.delivery > peer->sender.sequence()) {
      return std::unexpected(ReceiveError::malformedInput);
    }
    peer->sender.acknowledge(envelope.delivery);
    drain(peer);
    return {};
  }
  if (peer->remoteEpoch != envelope.epoch) return {};
  std::vector<WireMessage> messages;
  try {
    messages = peer->receiver.accept(std::move(envelope));
  } catch (const Error<BinaryInputError>&) {
    return std::unexpected(ReceiveError::malformedInput);
  }
  // Released first, acknowledged after: the input is applied without
  // waiting for the acknowledgement's send. A duplicate is acknowledged
  // again, so a sender whose acknowledgement was lost stops resending.
  if (!messages.empty() && events_.onInput) events_.onInput(id, std::move(messages));
  if (peer->receiver.last() != 0 && isCurrent(peer)) acknowledge(peer, viaDatagram);
  return {};
}

void InputRoute::acknowledge(const std::shared_ptr<Peer>& peer, bool viaDatagram) {
  Bytes acknowledgement =
      BinaryInput::encode(BinaryInput::Envelope{peer->remoteEpoch, peer->receiver.last(), std::nullopt});
  if (viaDatagram && datagrams_ != nullptr && datagrams_->isReady(peer->id)) {
    std::weak_ptr<Peer> weak = peer;
    datagrams_->sendInputDatagram(peer->id, std::move(acknowledgement), [this, weak](bool sent) {
      auto peer = weak.lock();
      if (!sent && peer && isCurrent(peer)) fallback(peer);
    });
    return;
  }
  stream_.sendInputPacket(peer->id, std::move(acknowledgement), nullptr);
}

}  // namespace quandrel
