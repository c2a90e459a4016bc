#include "engine/transport/input_datagram_lane.h"

namespace quandrel {

InputDatagramLane::InputDatagramLane(std::shared_ptr<PeerTransport> lane, Hop hop, Current current, Events events)
    : lane_(std::move(lane)), hop_(std::move(hop)), current_(std::move(current)), events_(std::move(events)) {
  // The nested lane reports readiness on the main queue, carried to the
  // control lane's queue before use, and packets on the shared queue, used
  // there at once. Either runs only while the control lane lives, and with it
  // this object.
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
  lane_->onBinary = [this, hop = hop_, current = current_](const Uuid& peer, const Bytes& packet) {
    if (current()) {
      if (events_.onPacket) events_.onPacket(peer, packet);
      return;
    }
    hop(
        [this, peer, packet] {
          if (events_.onPacket) events_.onPacket(peer, packet);
        },
        [] {});
  };
}

// Called on the shared queue: the record goes to the nested lane's channel
// now. Its result is posted back, so the route's completion never runs
// inside this call.
void InputDatagramLane::sendInputDatagram(const Uuid& peer, Bytes packet, InputRoute::Completion completion) {
  auto report = [hop = hop_, completion = std::move(completion)](bool sent) {
    if (!completion) return;
    hop([completion, sent] { completion(sent); }, [completion] { completion(false); });
  };
  if (!lane_) return report(false);
  lane_->sendBinaryOnQueue(std::move(packet), peer, std::move(report));
}

}  // namespace quandrel
