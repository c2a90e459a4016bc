// Liveness of control channels: a peer that has been silent for a while is
// sent a keepalive "ping", and a channel that stays silent is closed. The
// input heartbeats prove a peer alive only while pointer hand-off runs; this
// holds whatever input does, paused or not.
//
// Everything here runs on the lane's queue.

#include <algorithm>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

void PeerTransport::heardFrom(Channel& channel) { channel.lastAliveAt = now(); }

double PeerTransport::keepaliveAfter(const Channel& channel) const {
  const bool higher = identity_->id().toString() > channel.peerID.toString();
  return kKeepaliveAfter + (higher ? kKeepaliveYield : 0);
}

// One check is pending at a time; it finds the next due moment itself, so a
// peer heard from meanwhile only makes it find nothing to do.
void PeerTransport::scheduleKeepalive() {
  if (options_.kind != LaneKind::control || keepaliveWork_) return;
  std::optional<double> due;
  for (const auto& [peer, channel] : channels_) {
    if (!channel->helloReceived) continue;
    // Heard from since the last ping (at the same moment too): not waiting.
    const bool pinged = channel->keepaliveSentAt > channel->lastAliveAt;
    const double at = channel->lastAliveAt + (pinged ? kSilenceLimit : keepaliveAfter(*channel));
    due = due ? std::min(*due, at) : at;
  }
  if (!due) return;
  const double delay = std::max(*due - now(), kKeepaliveMinimumGap);
  keepaliveWork_ = after(delay, [](PeerTransport& lane) {
    lane.keepaliveWork_.reset();
    lane.keepaliveCheck();
    lane.scheduleKeepalive();
  });
}

void PeerTransport::keepaliveCheck() {
  const double time = now();
  for (const auto& channel : channelSnapshot()) {
    if (!channel->helloReceived || !isCurrent(channel)) continue;
    const double silence = time - channel->lastAliveAt;
    if (silence >= kSilenceLimit) {
      logger_.notice("Closing silent channel lane={} peer={} silentSeconds={}",
                     {pub(lane()), pub(channel->peerID.toString()), pub(static_cast<std::int64_t>(silence))});
      close(channel, "silent");
      continue;
    }
    if (silence < keepaliveAfter(*channel) || channel->keepaliveSentAt > channel->lastAliveAt) continue;
    channel->keepaliveSentAt = time;
    ++channel->keepalivesOutstanding;
    WireMessage ping(WireCommand::ping, channel->epoch);
    sendOnChannel(std::move(ping), channel, nullptr);
  }
}

bool PeerTransport::consumeKeepalive(const WireMessage& message, const std::shared_ptr<Channel>& channel) {
  if (options_.kind != LaneKind::control) return false;
  if (message.kind == rawValue(WireCommand::ping)) {
    sendOnChannel(WireMessage(WireCommand::pong, channel->epoch), channel, nullptr);
    return true;
  }
  if (message.kind == rawValue(WireCommand::pong) && channel->keepalivesOutstanding > 0) {
    --channel->keepalivesOutstanding;
    // The check due for an unanswered ping is not needed any more.
    if (keepaliveWork_) keepaliveWork_->cancel();
    keepaliveWork_.reset();
    scheduleKeepalive();
    return true;
  }
  return false;
}

}  // namespace quandrel
