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
// sees it: a datagram lane of its own port, run on the control lane's queue,
// whose readiness, packets and send results are carried to the control lane
// as work posted there (never inline, so neither lane is re-entered from
// inside the other's handlers).
//
// Owned by the control lane and touched only on its queue, except the
// lifecycle calls, which pass straight on to the nested lane. `hop` runs work
// on the control lane's queue while that lane lives and runs the fallback
// instead once it is released; events arrive through it.
class InputDatagramLane final : public InputRoute::DatagramPort {
public:
  // Runs `work` on the control lane's queue, or `otherwise` once it is gone.
  using Hop = std::function<void(std::function<void()> work, std::function<void()> otherwise)>;

  struct Events {
    std::function<void(const Uuid& peer)> onReady;
    std::function<void(const Uuid& peer)> onLost;
    std::function<void(const Uuid& peer, const Bytes& packet)> onPacket;
  };

  InputDatagramLane(std::shared_ptr<PeerTransport> lane, Hop hop, Events events);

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
  Events events_;
  std::set<Uuid> ready_;
};

}  // namespace quandrel
