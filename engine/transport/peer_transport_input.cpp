// The control lane's side of its input route: the stream port (framed
// "QDI1" packets on the control stream), the hand-over of released input to
// the realtime callbacks with runs of pointer motion as one batch, and input
// arriving over the nested input lane. Also the view lane's one-shot
// application input.
//
// Everything here runs on the lane's queue.

#include <algorithm>
#include <iterator>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/input_motion_burst.h"
#include "runtime/error.h"

namespace quandrel {

bool PeerTransport::isInputKind(std::string_view kind) {
  return std::any_of(BinaryInput::kinds.begin(), BinaryInput::kinds.end(),
                     [kind](WireCommand command) { return rawValue(command) == kind; });
}

// --- the input route's stream port ---

void PeerTransport::sendInputPacket(const Uuid& peer, Bytes packet, InputRoute::Completion completion) {
  auto fail = [&completion] {
    if (completion) completion(false);
  };
  auto channel = channelFor(peer);
  if (!channel) return fail();
  Bytes framed;
  try {
    framed = FrameDecoder::encode(packet, kInputFrameLimit);
  } catch (const Error<FrameError>&) {
    fail();
    close(channel, "input unframed");
    return;
  }
  if (channel->inFlightBytes + static_cast<std::int64_t>(framed.size()) > kSendBound) {
    fail();
    close(channel, "input overload");
    return;
  }
  transmit(channel, std::move(framed), std::move(completion), true);
}

void PeerTransport::closeForInput(const Uuid& peer) {
  if (auto channel = channelFor(peer)) close(channel, "input stalled");
}

// --- receiving ---

void PeerTransport::datagramInput(const Uuid& peer, const Bytes& packet) {
  auto channel = channelFor(peer);
  if (!channel || !channel->helloReceived || channel->inputVersion != 1) return;
  // Input arriving over the datagram lane never closes the control channel;
  // a packet that reads proves the peer alive as stream bytes do.
  if (inputRoute_->receive(peer, packet, true)) heardFrom(*channel);
}

void PeerTransport::deliverInput(const Uuid& peer, std::vector<WireMessage> messages) {
  if (messages.size() < 2 || !onRealtimeMotionBatch) {
    for (auto& message : messages) deliverMessage(peer, std::move(message));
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
        for (auto& message : run) deliverMessage(peer, std::move(message));
      }
    } else {
      deliverMessage(peer, std::move(*first));
    }
    start = end;
  }
}

// --- application input (view lane) ---

void PeerTransport::sendApplicationInput(WireMessage message, const Uuid& peer) {
  async([message = std::move(message), peer](PeerTransport& lane) mutable {
    lane.sendApplicationInputOnQueue(std::move(message), peer);
  });
}

void PeerTransport::sendApplicationInputOnQueue(WireMessage message, const Uuid& peer) {
  assertOnQueue();
  if (options_.kind != LaneKind::view) return;
  auto channel = channelFor(peer);
  if (!channel || !channel->helloReceived || !message.sequence || *message.sequence == 0) return;
  const std::uint64_t delivery = *message.sequence;
  message.epoch = channel->epoch;
  Bytes record;
  try {
    record = BinaryInput::encodeMessage(channel->epoch, delivery, message);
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
    if (self && channel && self->isCurrent(channel)) self->close(channel, "send failed");
  });
}

}  // namespace quandrel
