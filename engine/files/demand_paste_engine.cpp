#include "engine/files/demand_paste_engine.h"

#include <string>
#include <utility>

#include "engine/paste/demand_file_transfer.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {

namespace {

// The coordinator's view of the engine, forwarded as is, except that a peer
// whose files are refused also learns that this machine's offer is gone.
class DemandPasteEngine final : public OnDemandPasteEngine {
public:
  DemandPasteEngine(PeerTransport& lane, std::shared_ptr<DemandFileTransfer> engine)
      : lane_(lane), engine_(std::move(engine)) {}

  void setReports(Reports reports) override {
    engine_->onOffer = [onOffer = std::move(reports.onOffer)](const Uuid& peer,
                                                                const std::optional<DemandFileTransfer::Offer>& offer) {
      if (!onOffer) return;
      if (!offer) return onOffer(peer, std::nullopt);
      onOffer(peer, Offer{offer->id, offer->names, offer->sourceRevision});
    };
    engine_->onProgress = std::move(reports.onProgress);
    engine_->onComplete = std::move(reports.onComplete);
  }

  void receive(const Uuid& peer, WireMessage message) override { engine_->receive(peer, std::move(message)); }
  void connected(const Uuid& peer, const Uuid& epoch) override { engine_->connected(peer, epoch); }
  void disconnected(const Uuid& peer) override { engine_->disconnected(peer); }
  // The engine forgets everything with the peer silently; the peer would go
  // on showing this machine's offer, which it can no longer pull.
  void forbidden(const Uuid& peer) override {
    engine_->disconnected(peer);
    lane_.send(WireMessage(WireCommand::pasteClear), peer);
  }

  void allowSending(const Uuid& peer, bool value) override { engine_->allowSending(peer, value); }
  void advertise(const std::vector<std::string>& sources, const Uuid& peer,
                 const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut) override {
    engine_->advertise(sources, peer, sourceRevision, cut);
  }
  void paste(const Uuid& peer, const Uuid& offer, const std::string& destination) override {
    engine_->paste(peer, offer, destination);
  }
  void resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) override {
    engine_->resolveConflict(transfer, peer, choice);
  }
  void cancel(const Uuid& transfer, const Uuid& peer) override { engine_->cancel(transfer, peer); }

private:
  PeerTransport& lane_;
  std::shared_ptr<DemandFileTransfer> engine_;
};

}  // namespace

OnDemandPasteEngine::Factory demandPasteEngineFactory(EngineQueueFactory makeQueue, MainQueue& mainQueue,
                                                      DiagnosticRecorder& recorder) {
  return [makeQueue = std::move(makeQueue), &mainQueue, &recorder](PeerTransport& lane,
                                                                   OnDemandPasteEngine::Permissions permissions,
                                                                   const std::filesystem::path& partialRecords) {
    auto send = [&lane](const Uuid& peer, WireMessage message, std::function<void(bool)> completion) {
      lane.send(std::move(message), peer, std::move(completion));
    };
    auto engine = DemandFileTransfer::make(
        makeQueue(std::string(DemandFileTransfer::kQueueLabel), QueuePriority::utility), mainQueue, recorder,
        std::move(send), std::move(permissions.allowed), std::move(permissions.canSend), PasteTiming{}, partialRecords);
    return std::make_shared<DemandPasteEngine>(lane, std::move(engine));
  };
}

}  // namespace quandrel
