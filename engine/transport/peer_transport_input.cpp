// The input route of the control lane: the six input kinds are numbered by
// the channel's reliable delivery sender, sent as "QDI1" datagrams over the
// nested input lane while it is up and keeping pace (else framed on the
// control stream), acknowledged cumulatively, released in order by the
// receiver and handed to the realtime callbacks, with runs of pointer motion
// as one batch. One retry timer per lane drives retransmission, the switch to
// the stream and the stall limit. Also the view lane's one-shot application
// input.
//
// Everything here runs on the control lane's queue; the input lane's events
// and send completions are carried here before any channel state is touched.

#include <algorithm>
#include <iterator>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/input_motion_burst.h"
#include "engine/wire/records/native_input_codec.h"
#include "runtime/error.h"

namespace quandrel {

bool PeerTransport::isInputKind(std::string_view kind) {
  return std::any_of(BinaryInput::kinds.begin(), BinaryInput::kinds.end(),
                     [kind](WireCommand command) { return rawValue(command) == kind; });
}

bool PeerTransport::hasPendingInput(const Channel& channel) const { return !channel.inputSender.pending().empty(); }

void PeerTransport::failInputOutbox(Channel& channel) {
  auto outbox = std::move(channel.inputOutbox);
  channel.inputOutbox.clear();
  for (auto& queued : outbox) {
    if (queued.completion) queued.completion(false);
  }
}

bool PeerTransport::inputViaDatagram(const Channel& channel) const {
  return inputLane_ && !channel.inputUDPFailed && inputDatagramReady_.contains(channel.peerID);
}

// --- sending ---

void PeerTransport::enqueueInput(const std::shared_ptr<Channel>& channel, WireMessage message, Completion completion) {
  try {
    (void)BinaryInput::encode(BinaryInput::Envelope{channel->epoch, 1, message});
  } catch (const Error<BinaryInputError>&) {
    std::string_view field = "envelope";
    if (message.input) {
      if (auto failure = NativeInputCodec::validationFailure(*message.input)) field = *failure;
    }
    logger_.error("Rejected malformed local input field={}; connection retained", {pub(field)});
    if (completion) completion(false);
    return;
  }
  if (channel->inputOutbox.size() >= kInputOutboxCapacity) {
    logger_.error("Input outbox overload; reconnecting pinned channel");
    if (completion) completion(false);
    close(channel);
    return;
  }
  channel->inputOutbox.push_back(QueuedInput{std::move(message), std::move(completion)});
  drainInput(channel);
}

void PeerTransport::drainInput(const std::shared_ptr<Channel>& channel) {
  if (!isCurrent(channel)) return;
  while (!channel->inputOutbox.empty() && channel->inputSender.pending().size() < kInputDrainPendingLimit) {
    QueuedInput entry = std::move(channel->inputOutbox.front());
    channel->inputOutbox.pop_front();
    const double at = now();
    if (channel->inputUDPFailed && !hasPendingInput(*channel) && inputDatagramReady_.contains(channel->peerID) &&
        at >= channel->inputUDPResumeAt) {
      channel->inputUDPFailed = false;
    }
    Bytes packet;
    try {
      packet = channel->inputSender.enqueue(entry.message, channel->epoch, at);
    } catch (const Error<BinaryInputError>&) {
      // Numbering exhausted or a clock that is not finite: this channel cannot
      // carry input any more.
      if (entry.completion) entry.completion(false);
      close(channel);
      return;
    }
    if (inputViaDatagram(*channel) && channel->inputSender.needsFallback(at)) fallbackInput(channel);
    sendInputBytes(std::move(packet), channel, inputViaDatagram(*channel), std::move(entry.completion), true);
    if (!isCurrent(channel)) return;
  }
  scheduleInputRetry();
}

void PeerTransport::reportInputRoute(Channel& channel, bool viaUDP) {
  std::string_view label = viaUDP ? kInputRouteDatagram : kInputRouteStream;
  if (channel.inputRoute == label) return;
  channel.inputRoute = std::string(label);
  logger_.notice("Input route peer={} lane={}", {pub(channel.peerID.toString()), pub(label)});
  if (onInputRoute) onInputRoute(channel.peerID, std::string(label));
}

void PeerTransport::sendInputBytes(Bytes packet, const std::shared_ptr<Channel>& channel, bool viaUDP,
                                   Completion completion, bool reportRoute) {
  if (!isCurrent(channel)) {
    if (completion) completion(false);
    return;
  }
  const bool datagram = viaUDP && inputLane_;
  if (reportRoute) reportInputRoute(*channel, datagram);
  if (!datagram) {
    sendInputOnStream(packet, channel, std::move(completion));
    return;
  }
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  // The input lane completes on its own queue; the result is carried here.
  inputLane_->sendBinary(std::move(packet), channel->peerID,
                         [weak, weakChannel, completion = std::move(completion)](bool sent) {
                           auto self = live(weak);
                           if (!self || weakChannel.expired()) {
                             if (completion) completion(false);
                             return;
                           }
                           self->queue().async([weak, weakChannel, sent, completion] {
                             auto self = live(weak);
                             auto channel = weakChannel.lock();
                             if (!self || !channel) {
                               if (completion) completion(false);
                               return;
                             }
                             self->inputDatagramSent(channel, sent, completion);
                           });
                         });
}

void PeerTransport::inputDatagramSent(const std::shared_ptr<Channel>& channel, bool sent,
                                      const Completion& completion) {
  if (!isCurrent(channel)) {
    if (completion) completion(false);
    return;
  }
  if (sent) {
    if (completion) completion(true);
    return;
  }
  fallbackInput(channel);
  // The delivery this datagram carried was either acknowledged meanwhile (the
  // acknowledgement can overtake the failed send's report) or is still
  // pending and has just been resent on the stream: either way it counts as
  // sent, unless the fall-back lost the channel.
  if (completion) completion(isCurrent(channel));
}

void PeerTransport::sendInputOnStream(const Bytes& packet, const std::shared_ptr<Channel>& channel,
                                      Completion completion) {
  Bytes framed;
  try {
    framed = FrameDecoder::encode(packet, kInputFrameLimit);
  } catch (const Error<FrameError>&) {
    if (completion) completion(false);
    close(channel);
    return;
  }
  if (channel->inFlightBytes + static_cast<std::int64_t>(framed.size()) > kSendBound) {
    if (completion) completion(false);
    close(channel);
    return;
  }
  transmit(channel, std::move(framed), std::move(completion), true);
}

void PeerTransport::fallbackInput(const std::shared_ptr<Channel>& channel) {
  if (!isCurrent(channel) || channel->inputUDPFailed) return;
  const double at = now();
  channel->inputUDPFailed = true;
  channel->inputUDPResumeAt = at + kInputDatagramPause;
  for (auto& packet : channel->inputSender.retransmit(at, true)) {
    sendInputBytes(std::move(packet), channel, false, nullptr, true);
    if (!isCurrent(channel)) return;
  }
}

// --- retry timer ---

void PeerTransport::scheduleInputRetry() {
  std::optional<double> earliest;
  for (const auto& [peer, channel] : channels_) {
    auto deadline = channel->inputSender.nextActionDeadline(inputViaDatagram(*channel));
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  if (!earliest) return;
  if (inputRetryWork_ && inputRetryDeadline_ && *inputRetryDeadline_ <= *earliest) return;
  if (inputRetryWork_) inputRetryWork_->cancel();
  const Uuid generation = Uuid::random();
  inputRetryGeneration_ = generation;
  inputRetryDeadline_ = *earliest;
  inputRetryWork_ = after(std::max(*earliest - now(), kInputRetryMinimumDelay),
                          [generation](PeerTransport& lane) { lane.inputRetryFired(generation); });
}

void PeerTransport::inputRetryFired(const Uuid& generation) {
  // A work item that was replaced but had already started does nothing.
  if (inputRetryGeneration_ != generation) return;
  inputRetryWork_.reset();
  inputRetryDeadline_.reset();
  inputRetryGeneration_.reset();
  const double at = now();
  for (const auto& channel : channelSnapshot()) {
    if (!isCurrent(channel) || !hasPendingInput(*channel)) continue;
    const auto& pending = channel->inputSender.pending();
    bool stalled = std::any_of(pending.begin(), pending.end(),
                               [at](const auto& entry) { return at - entry.second.firstSent >= kInputStallLimit; });
    if (stalled) {
      logger_.error("Input delivery stalled; reconnecting pinned channel");
      close(channel);
      continue;
    }
    // On the stream nothing is resent: only the stall limit applies there.
    if (!inputViaDatagram(*channel)) continue;
    if (channel->inputSender.needsFallback(at)) {
      fallbackInput(channel);
      continue;
    }
    for (auto& packet : channel->inputSender.retransmit(at, false)) {
      sendInputBytes(std::move(packet), channel, true, nullptr, true);
    }
  }
  scheduleInputRetry();
}

void PeerTransport::cancelInputRetry() {
  if (inputRetryWork_) inputRetryWork_->cancel();
  inputRetryWork_.reset();
  inputRetryDeadline_.reset();
  inputRetryGeneration_.reset();
}

// --- receiving ---

void PeerTransport::consumeInput(const Bytes& packet, const std::shared_ptr<Channel>& channel, bool viaUDP) {
  BinaryInput::Envelope envelope = BinaryInput::decode(packet);
  if (!envelope.message) {
    // An acknowledgement of this side's numbering; one for an earlier
    // channel's epoch is stale.
    if (envelope.epoch != channel->epoch) return;
    if (envelope.delivery == 0 || envelope.delivery > channel->inputSender.sequence()) {
      fail(BinaryInputError::malformed);
    }
    channel->inputSender.acknowledge(envelope.delivery);
    drainInput(channel);
    return;
  }
  if (channel->remoteEpoch != envelope.epoch) return;
  const Uuid epoch = envelope.epoch;
  std::vector<WireMessage> messages = channel->inputReceiver.accept(std::move(envelope));
  // A duplicate is acknowledged again, so a sender whose acknowledgement was
  // lost stops resending.
  if (channel->inputReceiver.last() != 0) acknowledgeInput(channel, epoch, viaUDP);
  deliverInput(channel->peerID, std::move(messages));
}

void PeerTransport::acknowledgeInput(const std::shared_ptr<Channel>& channel, const Uuid& epoch, bool viaUDP) {
  if (!isCurrent(channel)) return;
  Bytes acknowledgement = BinaryInput::encode(BinaryInput::Envelope{epoch, channel->inputReceiver.last(), std::nullopt});
  if (viaUDP && inputLane_ && inputDatagramReady_.contains(channel->peerID)) {
    std::weak_ptr<PeerTransport> weak = weak_from_this();
    std::weak_ptr<Channel> weakChannel = channel;
    inputLane_->sendBinary(std::move(acknowledgement), channel->peerID, [weak, weakChannel](bool sent) {
      if (sent) return;
      if (auto self = live(weak)) {
        self->onQueue([weakChannel](PeerTransport& lane) {
          auto channel = weakChannel.lock();
          if (channel && lane.isCurrent(channel)) lane.fallbackInput(channel);
        });
      }
    });
    return;
  }
  sendInputOnStream(acknowledgement, channel, nullptr);
}

void PeerTransport::deliverInput(const Uuid& peer, std::vector<WireMessage> messages) {
  if (messages.size() < 2 || !onRealtimeMotionBatch) {
    for (auto& message : messages) deliverInputMessage(peer, std::move(message));
    return;
  }
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = start + 1;
    while (end < messages.size() && end - start < kMotionBatchLimit &&
           InputMotionBurst::compatible(messages[end - 1], messages[end])) {
      ++end;
    }
    auto first = messages.begin() + static_cast<std::ptrdiff_t>(start);
    auto last = messages.begin() + static_cast<std::ptrdiff_t>(end);
    if (end - start >= 2) {
      std::vector<WireMessage> run(std::make_move_iterator(first), std::make_move_iterator(last));
      if (!onRealtimeMotionBatch(peer, run)) {
        for (auto& message : run) deliverInputMessage(peer, std::move(message));
      }
    } else {
      deliverInputMessage(peer, std::move(*first));
    }
    start = end;
  }
}

void PeerTransport::deliverInputMessage(const Uuid& peer, WireMessage message) {
  if (onRealtimeMessage && onRealtimeMessage(peer, message)) return;
  postMain([callback = onMessage, peer, message = std::move(message)] {
    if (callback) callback(peer, message);
  });
}

// --- application input (view lane) ---

void PeerTransport::sendApplicationInput(WireMessage message, const Uuid& peer) {
  onQueue([message = std::move(message), peer](PeerTransport& lane) mutable {
    lane.sendApplicationInputOnQueue(std::move(message), peer);
  });
}

void PeerTransport::sendApplicationInputOnQueue(WireMessage message, const Uuid& peer) {
  assertOnQueue();
  if (!options_.binaryVideo || options_.datagrams) return;
  auto channel = channelFor(peer);
  if (!channel || !channel->helloReceived || !message.sequence || *message.sequence == 0) return;
  const std::uint64_t delivery = *message.sequence;
  message.epoch = channel->epoch;
  Bytes record;
  try {
    record = BinaryInput::encode(BinaryInput::Envelope{channel->epoch, delivery, std::move(message)});
  } catch (const Error<BinaryInputError>&) {
    return;
  }
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  // No acknowledgement, retry or outbox here: a record that cannot go closes
  // the channel, and the owner's reconnection starts afresh.
  sendBinaryOnQueue(std::move(record), peer, [weak, weakChannel](bool sent) {
    if (sent) return;
    auto self = live(weak);
    auto channel = weakChannel.lock();
    if (self && channel && self->isCurrent(channel)) self->close(channel);
  });
}

}  // namespace quandrel
