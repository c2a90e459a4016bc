#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "engine/paste/file_transfer_progress.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

class PeerTransport;

// The on-demand paste engine as the file coordinator sees it: the engine
// rides on the coordinator's file lane (it sends on it but never starts or
// stops it), receives the lane's paste messages from the coordinator, and
// asks the coordinator whether a peer may send files here and whether the
// peer's lane is up.
//
// Threads: every operation may be called from any thread and must not block
// on the coordinator's queue (the coordinator calls `receive`, `connected`,
// `disconnected` and `forbidden` from there). The reports are delivered on
// the main queue.
class OnDemandPasteEngine {
public:
  // A peer's current offer of copied files, by name.
  struct Offer {
    Uuid id;
    std::vector<std::string> names;
    std::optional<ClipboardSourceRevision> sourceRevision;
  };

  // What the engine reports, each on the main queue; set once, right after
  // the engine is made, before any message arrives.
  struct Reports {
    // A peer's offer arrived, changed or was withdrawn (nothing).
    std::function<void(const Uuid& peer, const std::optional<Offer>& offer)> onOffer;
    std::function<void(const FileTransferProgress& progress)> onProgress;
    // A paste from `peer` finished; the file URLs of the top-level items written.
    std::function<void(const Uuid& peer, const std::vector<std::string>& items)> onComplete;
  };

  // Answers of the coordinator, callable from any thread without waiting for
  // its queue: `allowed` is true while files from `peer` are accepted and
  // `epoch` is the one recorded for the peer's current connection; `canSend`
  // while the peer's lane is up.
  struct Permissions {
    std::function<bool(const Uuid& peer, const std::optional<Uuid>& epoch)> allowed;
    std::function<bool(const Uuid& peer)> canSend;
  };

  // Makes the engine on `lane` (which outlives it); its pulls keep the
  // record of their half-written files in the private folder `partialRecords`.
  using Factory = std::function<std::shared_ptr<OnDemandPasteEngine>(PeerTransport& lane, Permissions permissions,
                                                                     const std::filesystem::path& partialRecords)>;

  virtual ~OnDemandPasteEngine() = default;

  virtual void setReports(Reports reports) = 0;

  // One paste message ("paste…" kind) of `peer` that carries the epoch
  // recorded for the peer's connection, in the order the lane read them.
  virtual void receive(const Uuid& peer, WireMessage message) = 0;
  // The peer's lane became ready with `epoch` (recorded before any of its
  // messages is handed over), or closed: everything with it ends.
  virtual void connected(const Uuid& peer, const Uuid& epoch) = 0;
  virtual void disconnected(const Uuid& peer) = 0;
  // Files from `peer` are no longer accepted here: everything with the peer
  // ends as on a closed lane, and the peer is told with "pasteClear".
  virtual void forbidden(const Uuid& peer) = 0;

  // The owner's operations, passed through by the coordinator.
  virtual void allowSending(const Uuid& peer, bool value) = 0;
  // `cut`: the person cut the copied items (they are offered as a copy).
  virtual void advertise(const std::vector<std::string>& sources, const Uuid& peer,
                         const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut) = 0;
  virtual void paste(const Uuid& peer, const Uuid& offer, const std::string& destination) = 0;
  virtual void resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) = 0;
  // Fails the paste `transfer` with `peer` as cancelled by the person.
  virtual void cancel(const Uuid& transfer, const Uuid& peer) = 0;
};

}  // namespace quandrel
