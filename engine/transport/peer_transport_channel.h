#pragma once

// Internal to PeerTransport: the per-peer channel record.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "core/frame_decoder.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {

// One channel per connected peer, compared by identity. Touched only on the
// lane queue; handlers hold it weakly and act only while it is current (the
// object stored in `channels_` under its peer).
struct PeerTransport::Channel {
  Channel(std::shared_ptr<net::Connection> connection, Uuid peerID, bool locallyInitiated, std::int64_t frameLimit,
          double now)
      : connection(std::move(connection)),
        peerID(peerID),
        epoch(Uuid::random()),
        locallyInitiated(locallyInitiated),
        decoder(frameLimit),
        lastReceiveAt(now),
        lastAliveAt(now) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::shared_ptr<net::Connection> connection;
  Uuid peerID;
  // This side's epoch: sent in the hello and stamped on every message sent.
  Uuid epoch;
  bool locallyInitiated;
  FrameDecoder decoder;
  // The connection is ready and this side's hello has been sent.
  bool ready = false;
  // The peer's hello arrived; only then does the channel carry messages.
  bool helloReceived = false;
  // Uptime seconds of the last bytes received on a stream lane.
  double lastReceiveAt;
  // Uptime seconds at which the peer last proved alive: bytes on the stream,
  // or (control lanes) a datagram on the nested input lane.
  double lastAliveAt;
  // Control lanes: when this side last sent a keepalive "ping" (none yet:
  // before every proof of life), and how many of its "pong"s are to come.
  double keepaliveSentAt = std::numeric_limits<double>::lowest();
  int keepalivesOutstanding = 0;
  // Bytes handed to the connection whose send has not completed.
  std::int64_t inFlightBytes = 0;
  std::optional<Uuid> remoteEpoch;
  std::optional<std::int64_t> inputVersion;
  std::optional<std::int64_t> keyboardLayoutVersion;
  std::optional<std::int64_t> pointerDeltaVersion;
  // Datagram lanes: answers still allowed to the peer's repeated hellos, and
  // the uptime before which none is sent.
  int helloAnswersLeft = kHelloAnswers;
  double nextHelloAnswerAt = 0;
};

}  // namespace quandrel
