#pragma once

#include <memory>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/files/on_demand_paste_engine.h"
#include "engine/paste/demand_file_transfer.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"

namespace quandrel {

// The paste engine as the file coordinator uses it: made on the
// coordinator's file lane, it sends there (never starting or stopping the
// lane) and takes the lane's paste messages, connection changes and the
// owner's operations from the coordinator. Completed items are reported as
// absolute paths. Letting go of it releases the engine.
class DemandFileTransferLane final : public OnDemandPasteEngine {
public:
  // What the engines it makes run on; every reference outlives them.
  struct Services {
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    DiagnosticRecorder& recorder;
  };

  // The factory the file coordinator is given.
  static Factory factory(Services services);

  DemandFileTransferLane(PeerTransport& lane, Permissions permissions, const Services& services);

  void setReports(Reports reports) override;
  // Handles the message before returning (the lane reads nothing further meanwhile).
  void receive(const Uuid& peer, WireMessage message) override { engine_->receive(peer, std::move(message)); }
  void connected(const Uuid& peer, const Uuid& epoch) override { engine_->connected(peer, epoch); }
  void disconnected(const Uuid& peer) override { engine_->disconnected(peer); }
  void forbidden(const Uuid& peer) override { engine_->forbidden(peer); }
  void allowSending(const Uuid& peer, bool value) override { engine_->allowSending(peer, value); }
  void advertise(const std::vector<std::string>& sources, const Uuid& peer,
                 const std::optional<ClipboardSourceRevision>& sourceRevision) override {
    engine_->advertise(sources, peer, sourceRevision);
  }
  void paste(const Uuid& peer, const Uuid& offer, const std::string& destination) override {
    engine_->paste(peer, offer, destination);
  }
  void resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) override {
    engine_->resolveConflict(transfer, peer, choice);
  }
  void cancel(const Uuid& transfer, const Uuid& peer) override { engine_->cancel(transfer, peer); }

  // The absolute path of a local file URL; the URL itself when it is none.
  static std::string pathOf(const std::string& url);

private:
  std::shared_ptr<DemandFileTransfer> engine_;
};

}  // namespace quandrel
