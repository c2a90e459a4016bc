#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "engine/transport/peer_transport.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// The control lane as the workspace's features use it: sends to a peer and
// the epoch of each peer's current control connection, which admits its
// messages and keeps replies on the connection they answer.
//
// Threads: main queue only (the lane itself is thread-safe).
class ControlChannel {
public:
  explicit ControlChannel(std::shared_ptr<PeerTransport> lane) : lane_(std::move(lane)) {}

  PeerTransport& lane() { return *lane_; }
  std::weak_ptr<PeerTransport> weakLane() const { return lane_; }

  // Sends on the lane; the lane stamps its epoch. `sent` (optional) hears
  // whether the message went out.
  void send(const Uuid& peer, WireMessage message, std::function<void(bool sent)> sent = nullptr);
  // Sends only while `peer` is still on connection `epoch`.
  void sendWhileCurrent(const Uuid& peer, const Uuid& epoch, WireMessage message);

  // The epoch of the peer's current connection; none while it is closed.
  std::optional<Uuid> epoch(const Uuid& peer) const;
  bool isCurrent(const Uuid& peer, const Uuid& epoch) const;

  // The kernel records connections as the lane reports them.
  void connected(const Uuid& peer, const Uuid& epoch) { epochs_[peer] = epoch; }
  void closed(const Uuid& peer) { epochs_.erase(peer); }
  void closedAll() { epochs_.clear(); }

private:
  std::shared_ptr<PeerTransport> lane_;
  std::map<Uuid, Uuid> epochs_;
};

}  // namespace quandrel
