#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/transport/input_route.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {

// The nested input lane of a control lane, as the control lane's input route
// sees it: a datagram lane of its own port, run on the control lane's queue.
// Input goes both ways without another turn of that queue: a packet the
// nested lane received is handed to the control lane at once (its handler
// runs in a turn of its own, never inside a call of the control lane), and a
// datagram is handed to the nested lane's channel at once. Readiness and
// send results are carried to the control lane as work posted there, so no
// route call is re-entered from inside another.
//
// Owned by the control lane and touched only on its queue (its exclusive
// section, which a sender's thread may hold too), except the
// lifecycle calls, which pass straight on to the nested lane. `hop` runs work
// on the control lane's queue while that lane lives and runs the fallback
// instead once it is released; `current` says whether the caller is on that
// queue with the lane live.
class InputDatagramLane final : public InputRoute::DatagramPort {
public:
  // Runs `work` on the control lane's queue, or `otherwise` once it is gone.
  using Hop = std::function<void(std::function<void()> work, std::function<void()> otherwise)>;
  using Current = std::function<bool()>;

  struct Events {
    std::function<void(const Uuid& peer)> onReady;
    std::function<void(const Uuid& peer)> onLost;
    std::function<void(const Uuid& peer, const Bytes& packet)> onPacket;
  };

  InputDatagramLane(std::shared_ptr<PeerTransport> lane, Hop hop, Current current, Events events);

  bool isReady(const Uuid& peer) const override { return ready_.contains(peer); }
  void sendInputDatagram(const Uuid& peer, Bytes packet, InputRoute::Completion completion) override;

  // Forgets every ready peer (the control lane stopped).
  void clear() { ready_.clear(); }
  const std::shared_ptr<PeerTransport>& lane() const { return lane_; }
  // Lets go of the nested lane (releasing it).
  void release() { lane_.reset(); }

private:
  std::shared_ptr<PeerTransport> lane_;
  Hop hop_;
  Current current_;
  Events events_;
  std::set<Uuid> ready_;
};

}  // namespace quandrel
