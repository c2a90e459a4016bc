#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/receive_error.h"
#include "engine/wire/input_delivery_receiver.h"
#include "engine/wire/input_delivery_sender.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The input route of a control lane: the six input kinds are numbered per
// peer by a reliable delivery sender, sent as "QDI1" datagrams while the
// datagram port is ready and keeping pace (else framed on the control
// stream), acknowledged cumulatively, and released in order by the receiver.
// One retry timer drives retransmission, the switch to the stream, the
// return to datagrams after a pause, and the stall limit.
//
// Lives on its lane's queue: every member is called there, every port and
// event is called from there, and port completions must arrive there. "The
// lane's queue" is its exclusive section where the lane has one: a caller
// may run there on its own thread while the lane is idle (PeerTransport::send),
// serially with everything else the lane does. A peer
// is open from the moment its channel has exchanged hellos with a peer that
// reads "QDI1" until the channel closes; each opening starts numbering
// afresh under the channel's epoch. A port may close the peer's channel from
// inside any call (the lane then calls `close`); the route notices and stops
// touching that peer.
class InputRoute {
public:
  static constexpr std::size_t kOutboxCapacity = 512;
  static constexpr std::size_t kDrainPendingLimit = 128;
  static constexpr double kDatagramPause = 5.0;
  static constexpr double kStallLimit = 1.0;
  static constexpr double kRetryMinimumDelay = 0.001;
  static constexpr std::string_view kRouteDatagram = "binary-DTLS-UDP";
  static constexpr std::string_view kRouteStream = "binary-TLS-TCP";

  using Completion = std::function<void(bool sent)>;

  // The control stream of each open peer.
  class StreamPort {
  public:
    virtual ~StreamPort() = default;
    // Frames one packet on the peer's stream; the completion (lane queue)
    // says whether it was handed to the network. A framing failure or a full
    // send budget completes false and closes the channel.
    virtual void sendInputPacket(const Uuid& peer, Bytes packet, Completion completion) = 0;
    // The peer's channel cannot carry input any more: close it.
    virtual void closeForInput(const Uuid& peer) = 0;
  };

  // The nested datagram lane.
  class DatagramPort {
  public:
    virtual ~DatagramPort() = default;
    // The peer's datagram channel has exchanged hellos.
    virtual bool isReady(const Uuid& peer) const = 0;
    // Sends one packet as one datagram; the completion (lane queue) says
    // whether it went.
    virtual void sendInputDatagram(const Uuid& peer, Bytes packet, Completion completion) = 0;
  };

  // What the route needs of its lane's queue: the uptime clock, and timers
  // whose functions run on the queue while the lane lives.
  struct Timers {
    std::function<double()> now;
    std::function<std::shared_ptr<WorkItem>(double seconds, std::function<void()> fn)> after;
  };

  struct Events {
    // The route that input to a peer takes changed (kRouteDatagram or kRouteStream).
    std::function<void(const Uuid& peer, std::string_view route)> onRoute;
    // Input released in order, oldest first.
    std::function<void(const Uuid& peer, std::vector<WireMessage> messages)> onInput;
  };

  // `datagrams` may be null: every packet then goes on the stream.
  InputRoute(StreamPort& stream, DatagramPort* datagrams, Timers timers, Events events, const Logger& logger);
  // Completes every queued input with false.
  ~InputRoute();
  InputRoute(const InputRoute&) = delete;
  InputRoute& operator=(const InputRoute&) = delete;

  // The peer's channel is ready for input: `localEpoch` numbers what this
  // side sends, `remoteEpoch` what it accepts.
  void open(const Uuid& peer, const Uuid& localEpoch, const Uuid& remoteEpoch);
  // The channel is gone: queued input completes with false; the retry timer
  // stops when no peer has input pending.
  void close(const Uuid& peer);
  bool isOpen(const Uuid& peer) const { return peers_.contains(peer); }
  // Ends the retry timer and forgets every peer (queued input completes false).
  void reset();

  // Queues one input message (its epoch is set here) and sends what the
  // route's pace allows. A message that cannot be encoded completes false
  // and the channel stays; an outbox full with kOutboxCapacity messages
  // closes the channel. Completes false for a peer that is not open.
  void send(const Uuid& peer, WireMessage message, Completion completion);
  // One "QDI1" packet from the peer, by datagram or on the stream. An error
  // means the packet was malformed (undecodable, or acknowledging numbers
  // never sent); for a stream packet the lane closes the channel.
  std::expected<void, ReceiveError> receive(const Uuid& peer, const Bytes& packet, bool viaDatagram);

  // The datagram port became ready for the peer: resume numbering on it.
  void datagramReady(const Uuid& peer);
  // The datagram port lost the peer: pending input moves to the stream.
  void datagramLost(const Uuid& peer);
  bool hasPendingInput(const Uuid& peer) const;

private:
  // One input message, encoded once when it is queued; numbered as it leaves.
  struct Queued {
    Bytes packet;
    Completion completion;
  };
  struct Peer;

  std::shared_ptr<Peer> peerFor(const Uuid& peer) const;
  bool isCurrent(const std::shared_ptr<Peer>& peer) const;
  bool viaDatagram(const Peer& peer) const;
  void drain(const std::shared_ptr<Peer>& peer);
  void sendPacket(Bytes packet, const std::shared_ptr<Peer>& peer, bool viaDatagram, Completion completion);
  void datagramSent(const std::shared_ptr<Peer>& peer, bool sent, const Completion& completion);
  void reportRoute(Peer& peer, bool viaDatagram);
  void fallback(const std::shared_ptr<Peer>& peer);
  void acknowledge(const std::shared_ptr<Peer>& peer, bool viaDatagram);
  void scheduleRetry();
  void retryFired(const Uuid& generation);
  void retryPeer(const std::shared_ptr<Peer>& peer, double now);
  void cancelRetry();

  StreamPort& stream_;
  DatagramPort* datagrams_;
  Timers timers_;
  Events events_;
  const Logger& logger_;
  std::map<Uuid, std::shared_ptr<Peer>> peers_;
  std::shared_ptr<WorkItem> retryWork_;
  std::optional<double> retryDeadline_;
  std::optional<Uuid> retryGeneration_;
};

}  // namespace quandrel
