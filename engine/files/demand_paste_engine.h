#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/files/on_demand_paste_engine.h"
#include "engine/paste/demand_file_transfer.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"

namespace quandrel {

// The file coordinator's paste engine in the program: `DemandFileTransfer`
// on the coordinator's file lane, seen through `OnDemandPasteEngine`. Every
// operation is passed on; `forbidden` ends everything with the peer as a
// closed lane does and tells the peer with "pasteClear", so it stops
// offering to a machine that no longer takes its files.
//
// Threads: as `DemandFileTransfer` (any thread; `receive` waits for the
// engine's queue). Letting go of the last handle releases the engine.
class DemandPasteEngine final : public OnDemandPasteEngine {
public:
  // The factory the coordinator is given: each engine gets its queue from
  // `makeQueue` ("com.brightwerks.Quandrel.paste") and reports on `mainQueue`.
  // `mainQueue` and `recorder` outlive every engine made.
  static Factory factory(EngineQueueFactory makeQueue, MainQueue& mainQueue, DiagnosticRecorder& recorder,
                         PasteTiming timing = {});

  DemandPasteEngine(std::shared_ptr<DemandFileTransfer> engine, PeerTransport& lane)
      : engine_(std::move(engine)), lane_(lane) {}

  void setReports(Reports reports) override;
  void receive(const Uuid& peer, WireMessage message) override { engine_->receive(peer, std::move(message)); }
  void connected(const Uuid& peer, const Uuid& epoch) override { engine_->connected(peer, epoch); }
  void disconnected(const Uuid& peer) override { engine_->disconnected(peer); }
  void forbidden(const Uuid& peer) override;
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

private:
  std::shared_ptr<DemandFileTransfer> engine_;
  PeerTransport& lane_;
};

}  // namespace quandrel
