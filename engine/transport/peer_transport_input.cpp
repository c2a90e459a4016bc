// The input route's entry points. Until reliable numbered input delivery is
// wired in, the six input kinds travel as JSON on the channel's own stream
// (which every receiver accepts), binary input packets received are dropped
// unread, and there is no retry timer to arm or datagram route to fall back
// from.

#include <algorithm>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/binary_input.h"

namespace quandrel {

bool PeerTransport::isInputKind(std::string_view kind) {
  return std::any_of(BinaryInput::kinds.begin(), BinaryInput::kinds.end(),
                     [kind](WireCommand command) { return rawValue(command) == kind; });
}

bool PeerTransport::hasPendingInput(const Channel&) const { return false; }

void PeerTransport::enqueueInput(const std::shared_ptr<Channel>& channel, WireMessage message, Completion completion) {
  Bytes bytes;
  try {
    bytes = FrameDecoder::encode(message.encodeJson(), kJsonPayloadLimit);
  } catch (...) {
    logger_.error("Rejected malformed local input field={}; connection retained", {pub("envelope")});
    if (completion) completion(false);
    return;
  }
  if (channel->inFlightBytes + static_cast<std::int64_t>(bytes.size()) > kSendBound) {
    if (completion) completion(false);
    close(channel);
    return;
  }
  transmit(channel, std::move(bytes), std::move(completion), true);
}

void PeerTransport::consumeInput(const Bytes&, const std::shared_ptr<Channel>&, bool) {}

void PeerTransport::fallbackInput(const std::shared_ptr<Channel>&) {}

void PeerTransport::scheduleInputRetry() {}

void PeerTransport::cancelInputRetry() {
  if (inputRetryWork_) inputRetryWork_->cancel();
  inputRetryWork_.reset();
  inputRetryDeadline_.reset();
  inputRetryGeneration_.reset();
}

}  // namespace quandrel
