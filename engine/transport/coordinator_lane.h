#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/transport/lane_kind.h"
#include "engine/transport/peer_transport.h"
#include "runtime/bytes.h"
#include "runtime/engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// The lane of a feature coordinator (clipboard, files, remote view): the
// options made from its few settings, and its callbacks connected to the
// coordinator's handlers. A coordinator is an engine (runtime/engine.h)
// that names this class a friend, so the wiring reaches it only while it is
// alive and not released.
class CoordinatorLane {
public:
  struct Settings {
    LaneKind kind = LaneKind::messages;
    std::string_view serviceType;
    bool loopbackOnly = false;
    std::uint16_t listenPort = 0;
    QueuePriority priority = QueuePriority::utility;
  };

  // A lane that listens on `listenPort` (127.0.0.1 alone when loopback-only),
  // advertises and browses unless loopback-only, and reconnects by itself.
  static PeerTransport::Options options(const Settings& settings);
  static std::shared_ptr<PeerTransport> make(std::shared_ptr<const DeviceIdentity> identity, const Settings& settings,
                                             PeerTransport::Services services);

  // Where the handlers of the lane's ready and closed reports run.
  enum class Reports {
    // Posted to the coordinator's own queue from the lane queue, in the
    // order the lane saw them with the peer's messages and binary records:
    // a message the handler posts to that queue from the lane queue comes
    // behind the ready report of its connection and before its closed
    // report, without waiting for the main queue.
    onOwnerQueue,
    // On the main queue, where the lane delivers them.
    asDelivered,
  };

  // A coordinator's handlers; a callback without one is left alone, except
  // messages (see `message`).
  template <class Owner>
  struct Handlers {
    Reports reports = Reports::onOwnerQueue;
    void (Owner::*ready)(const Uuid& peer, const Uuid& epoch) = nullptr;
    void (Owner::*closed)(const Uuid& peer) = nullptr;
    // With reports as delivered: on the lane queue, synchronously, as a
    // channel closes (before its closed report is posted), for what must end
    // in order with the peer's messages, which that queue handles too.
    void (Owner::*closedOnLane)(const Uuid& peer) = nullptr;
    // On the lane queue, synchronously, for each message of a ready
    // channel; true keeps it from the lane's main-queue `onMessage`. None:
    // the lane carries no messages, and any that comes is dropped there.
    bool (Owner::*message)(const Uuid& peer, const WireMessage& message) = nullptr;
    // On the lane queue, synchronously, for each binary record.
    void (Owner::*binary)(const Uuid& peer, const Bytes& record) = nullptr;
  };

  // Sets `lane`'s ready and closed reports (onLaneReady and onLaneClosed,
  // or onReady, onClosed and onLaneClosed as delivered), onRealtimeMessage
  // and onBinary to call `handlers` on `owner`. Each callback holds the owner weakly and
  // does nothing once it is gone or released (a message is then dropped).
  // Call right after making the lane, before it starts.
  template <class Owner>
  static void connect(PeerTransport& lane, const std::weak_ptr<Owner>& owner, const Handlers<Owner>& handlers);
};

template <class Owner>
void CoordinatorLane::connect(PeerTransport& lane, const std::weak_ptr<Owner>& owner, const Handlers<Owner>& handlers) {
  const bool onOwnerQueue = handlers.reports == Reports::onOwnerQueue;
  if (auto ready = handlers.ready) {
    auto report = [owner, ready, onOwnerQueue](const Uuid& peer, const Uuid& epoch) {
      auto self = Owner::live(owner);
      if (!self) return;
      if (!onOwnerQueue) return ((*self).*ready)(peer, epoch);
      self->async([ready, peer, epoch](Owner& o) { (o.*ready)(peer, epoch); });
    };
    (onOwnerQueue ? lane.onLaneReady : lane.onReady) = std::move(report);
  }
  if (auto closed = handlers.closed) {
    auto report = [owner, closed, onOwnerQueue](const Uuid& peer) {
      auto self = Owner::live(owner);
      if (!self) return;
      if (!onOwnerQueue) return ((*self).*closed)(peer);
      self->async([closed, peer](Owner& o) { (o.*closed)(peer); });
    };
    (onOwnerQueue ? lane.onLaneClosed : lane.onClosed) = std::move(report);
  }
  if (auto closedOnLane = handlers.closedOnLane; closedOnLane && !onOwnerQueue) {
    lane.onLaneClosed = [owner, closedOnLane](const Uuid& peer) {
      if (auto self = Owner::live(owner)) ((*self).*closedOnLane)(peer);
    };
  }
  lane.onRealtimeMessage = [owner, message = handlers.message](const Uuid& peer, const WireMessage& received) {
    if (!message) return true;
    auto self = Owner::live(owner);
    return !self || ((*self).*message)(peer, received);
  };
  if (auto binary = handlers.binary) {
    lane.onBinary = [owner, binary](const Uuid& peer, const Bytes& record) {
      if (auto self = Owner::live(owner)) ((*self).*binary)(peer, record);
    };
  }
}

}  // namespace quandrel
