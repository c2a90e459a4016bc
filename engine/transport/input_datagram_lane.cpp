#include "engine/transport/input_datagram_lane.h"

namespace quandrel {

InputDatagramLane::InputDatagramLane(std::shared_ptr<PeerTransport> lane, Hop hop, Events events)
    : lane_(std::move(lane)), hop_(std::move(hop)), events_(std::move(events)) {
  // The nested lane reports readiness on the main queue and packets on its
  // own queue; each is carried to the control lane's queue before use. The
  // work runs only while the control lane lives, and with it this object.
  lane_->onReady = [this, hop = hop_](const Uuid& peer, const Uuid&) {
    hop(
        [this, peer] {
          ready_.insert(peer);
          if (events_.onReady) events_.onReady(peer);
        },
        [] {});
  };
  lane_->onClosed = [this, hop = hop_](const Uuid& peer) {
    hop(
        [this, peer] {
          ready_.erase(peer);
          if (events_.onLost) events_.onLost(peer);
        },
        [] {});
  };
  lane_->onBinary = [this, hop = hop_](const Uuid& peer, const Bytes& packet) {
    hop(
        [this, peer, packet] {
          if (events_.onPacket) events_.onPacket(peer, packet);
        },
        [] {});
  };
}

void InputDatagramLane::sendInputDatagram(const Uuid& peer, Bytes packet, InputRoute::Completion completion) {
  lane_->sendBinary(std::move(packet), peer, [hop = hop_, completion = std::move(completion)](bool sent) {
    if (!completion) return;
    hop([completion, sent] { completion(sent); }, [completion] { completion(false); });
  });
}

}  // namespace quandrel
