#include "engine/files/demand_paste_engine.h"

#include <utility>

#include "engine/paste/paste_message.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {

OnDemandPasteEngine::Factory DemandPasteEngine::factory(EngineQueueFactory makeQueue, MainQueue& mainQueue,
                                                        DiagnosticRecorder& recorder, PasteTiming timing) {
  return [makeQueue = std::move(makeQueue), &mainQueue, &recorder, timing](
             PeerTransport& lane, Permissions permissions) -> std::shared_ptr<OnDemandPasteEngine> {
    auto send = [&lane](const Uuid& peer, WireMessage message, std::function<void(bool)> completion) {
      lane.send(std::move(message), peer, std::move(completion));
    };
    auto engine = DemandFileTransfer::make(makeQueue(std::string(DemandFileTransfer::kQueueLabel), QueuePriority::utility),
                                           mainQueue, recorder, std::move(send), std::move(permissions.allowed),
                                           std::move(permissions.canSend), timing);
    return std::make_shared<DemandPasteEngine>(std::move(engine), lane);
  };
}

void DemandPasteEngine::setReports(Reports reports) {
  if (auto onOffer = std::move(reports.onOffer)) {
    engine_->onOffer = [onOffer](const Uuid& peer, const std::optional<DemandFileTransfer::Offer>& offer) {
      std::optional<Offer> shown;
      if (offer) shown = Offer{offer->id, offer->names, offer->sourceRevision};
      onOffer(peer, shown);
    };
  }
  engine_->onProgress = std::move(reports.onProgress);
  engine_->onComplete = std::move(reports.onComplete);
}

void DemandPasteEngine::forbidden(const Uuid& peer) {
  engine_->disconnected(peer);
  lane_.send(PasteMessage::clear().toWire(), peer);
}

}  // namespace quandrel
