// The sending role of a push transfer: preparation of the snapshot on the
// transfer queue, the offer, the acceptance deadline, and the stream of
// every file, one message in flight, each waited for at most 8 s.

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/files/file_transfer_coordinator.h"
#include "engine/files/file_transfer_failure.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {

namespace {

double wallClockSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A byte count as the person reads it: "512 bytes", "1.5 MB" (decimal units,
// as file sizes are shown).
std::string byteCountText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

// One running stream of an accepted transfer.
struct FileTransferCoordinator::Stream {
  Uuid transfer;
  Uuid peer;
  std::shared_ptr<FileSnapshot> snapshot;
  std::vector<TransferEntry> files;
  std::size_t index = 0;
  std::optional<FileSnapshot::Reader> reader;
  bool digests = false;  // "fileEnd" carries the digest (streamed manifests)
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};

void FileTransferCoordinator::sendOnQueue(std::vector<std::string> sources, const Uuid& peer) {
  const Uuid transfer = Uuid::random();
  if (!canSend(peer)) {
    cancel(transfer, peer);
    sendCancel(peer, transfer, FileTransferFailure::wordOf(FileTransferError::revoked));
    status(FileTransferFailure::text(FileTransferError::revoked));
    return;
  }
  std::size_t offered = 0;
  for (const auto& [id, entry] : sending_) offered += entry.snapshot ? 1 : 0;
  const auto versionEntry = fileVersions_.find(peer);
  Outgoing outgoing{peer, nullptr};
  outgoing.version =
      versionEntry == fileVersions_.end() ? FileCapabilities::kUnannouncedFileVersion : versionEntry->second;
  auto current = outgoing.current;
  const bool streaming = outgoing.version >= 3;
  sending_.emplace(transfer, std::move(outgoing));
  if (offered >= kMaximumSending) {
    return failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::limitExceeded)), true);
  }
  if (streaming) sendMessage(FileTransferMessage::make(transfer, FileTransferMessage::Preparing{}), peer);
  status(streaming ? FileTransferText::listingSelected : FileTransferText::preparingSelected);

  std::weak_ptr<FileTransferCoordinator> weak = weak_from_this();
  const auto parent = options_.root / kOutgoingFolder;
  transferQueue_->queue().async([weak, transfer, peer, sources = std::move(sources), parent, streaming, current] {
    std::shared_ptr<FileSnapshot> snapshot;
    std::exception_ptr error;
    auto lastReport = std::make_shared<double>(-1e18);
    try {
      std::filesystem::create_directories(parent);
      std::filesystem::permissions(parent, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
      snapshot = std::make_shared<FileSnapshot>(
          sources, parent, FileManifest::maximumEntries, FileManifest::maximumBytes, streaming,
          [weak, streaming, lastReport](std::uint64_t bytes) {
            const double at = wallClockSeconds();
            auto self = live(weak);
            if (!self || at - *lastReport < kSendStatusInterval) return;
            *lastReport = at;
            self->status({streaming ? FileTransferText::listed : FileTransferText::preparing, {byteCountText(bytes)}});
          },
          [weak, peer, current] {
            auto self = live(weak);
            return self && current->load() && self->canSend(peer);
          });
    } catch (...) {
      error = std::current_exception();
    }
    if (auto self = live(weak)) {
      self->async([transfer, peer, snapshot, error](auto& c) { c.prepared(transfer, peer, snapshot, error); });
    }
  });
}

void FileTransferCoordinator::prepared(const Uuid& transfer, const Uuid& peer, std::shared_ptr<FileSnapshot> snapshot,
                                       std::exception_ptr error) {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || entry->second.peer != peer) {
    if (snapshot) snapshot->cancel();
    return failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::revoked)), true);
  }
  if (error) return failSending(transfer, peer, error, true);
  if (entry->second.version <= 1 && !FileTransferMessage::inlineOffer(transfer, snapshot->manifest())) {
    // Nothing went to the peer: nothing to cancel there.
    snapshot->cancel();
    cancel(transfer, peer);
    status(FileTransferText::updateBoth);
    return;
  }
  entry->second.snapshot = std::move(snapshot);
  entry->second.waitingForAccept = true;
  after(kAcceptDeadline, [transfer, peer](auto& c) { c.acceptDeadline(transfer, peer); });
  offer(transfer, peer);
}

// The offer: the manifest inline for a peer of version 1, else uploaded in
// pieces, checking before each piece that the transfer still goes on.
void FileTransferCoordinator::offer(const Uuid& transfer, const Uuid& peer) {
  const auto& outgoing = sending_.at(transfer);
  std::vector<WireMessage> messages;
  try {
    if (outgoing.version <= 1) {
      messages.push_back(*FileTransferMessage::inlineOffer(transfer, outgoing.snapshot->manifest()));
    } else {
      messages = FileTransferMessage::manifestUpload(transfer, json::serializeBytes(outgoing.snapshot->manifest().toJson()));
    }
  } catch (...) {
    return failSending(transfer, peer, std::current_exception(), true);
  }
  auto pending = std::make_shared<std::vector<WireMessage>>(std::move(messages));
  auto step = std::make_shared<std::function<void(FileTransferCoordinator&, std::size_t)>>();
  *step = [transfer, peer, pending, weakStep = std::weak_ptr(step)](FileTransferCoordinator& c, std::size_t index) {
    if (!c.isSending(transfer, peer) || !c.canSend(peer)) {
      return c.failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::revoked)), false);
    }
    if (index == pending->size()) return c.status(FileTransferText::waitingForAccept);
    auto next = weakStep.lock();
    c.sendChecked(std::move((*pending)[index]), peer, [transfer, peer, index, next](auto& c, bool ok) {
      if (!ok) return c.failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::unavailable)), false);
      (*next)(c, index + 1);
    });
  };
  (*step)(*this, 0);
}

void FileTransferCoordinator::acceptDeadline(const Uuid& transfer, const Uuid& peer) {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || entry->second.peer != peer || !entry->second.waitingForAccept) return;
  cancel(transfer, peer);
  sendCancel(peer, transfer, FileTransferFailure::wordOf(FileTransferError::unavailable));
  status(FileTransferFailure::text(FileTransferError::unavailable));
}

bool FileTransferCoordinator::isSending(const Uuid& transfer, const Uuid& peer) const {
  const auto entry = sending_.find(transfer);
  return entry != sending_.end() && entry->second.peer == peer && entry->second.snapshot;
}

// Only the peer the offer went to can accept it; a late accept is dropped,
// one for another peer's transfer is refused to its sender alone.
void FileTransferCoordinator::receiveAccept(const Uuid& peer, const Uuid& transfer) {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || !entry->second.waitingForAccept) return;
  if (entry->second.peer != peer) fail(FileTransferError::invalidSequence);
  entry->second.waitingForAccept = false;
  auto stream = std::make_shared<Stream>();
  stream->transfer = transfer;
  stream->peer = peer;
  stream->snapshot = entry->second.snapshot;
  const auto& manifest = stream->snapshot->manifest();
  stream->digests = manifest.version >= 3;
  try {
    stream->total = manifest.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
  } catch (...) {
    return failSending(transfer, peer, std::current_exception(), false);
  }
  for (const auto& item : manifest.entries) {
    if (item.kind == TransferEntry::Kind::file) stream->files.push_back(item);
  }
  lastSendStatus_ = -1e18;
  streamNext(stream);
}

void FileTransferCoordinator::receiveReady(const Uuid& peer, const Uuid& transfer) {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || entry->second.peer != peer || !entry->second.snapshot) {
    fail(FileTransferError::invalidSequence);
  }
  entry->second.current->store(false);
  entry->second.snapshot->cancel();
  sending_.erase(entry);
  status(FileTransferText::peerReady);
}

// The next file ("fileBegin"), or "fileCommit" after the last one.
void FileTransferCoordinator::streamNext(std::shared_ptr<Stream> stream) {
  const Uuid transfer = stream->transfer;
  const Uuid peer = stream->peer;
  if (!isSending(transfer, peer)) {
    return failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::revoked)), false);
  }
  if (stream->index == stream->files.size()) {
    return sendChecked(FileTransferMessage::make(transfer, FileTransferMessage::Commit{}).toWire(), peer,
                       [transfer, peer](auto& c, bool ok) {
                         if (!ok) c.failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::unavailable)), false);
                       });
  }
  const auto& file = stream->files[stream->index];
  sendChecked(FileTransferMessage::make(transfer, FileTransferMessage::Begin{file.id}).toWire(), peer,
              [stream](auto& c, bool ok) {
                if (!ok) {
                  return c.failSending(stream->transfer, stream->peer,
                                       std::make_exception_ptr(Error(FileTransferError::unavailable)), false);
                }
                try {
                  stream->reader.emplace(FileSnapshot::open(stream->snapshot, stream->files[stream->index].id, kPieceBytes));
                } catch (...) {
                  return c.failSending(stream->transfer, stream->peer, std::current_exception(), false);
                }
                c.streamPiece(stream);
              });
}

// The next piece of the current file, or its "fileEnd".
void FileTransferCoordinator::streamPiece(std::shared_ptr<Stream> stream) {
  const Uuid transfer = stream->transfer;
  const Uuid peer = stream->peer;
  if (!isSending(transfer, peer)) {
    return failSending(transfer, peer, std::make_exception_ptr(Error(FileTransferError::revoked)), false);
  }
  const Uuid entry = stream->files[stream->index].id;
  std::optional<WireMessage> message;
  bool last = false;
  try {
    if (auto piece = stream->reader->next()) {
      message = FileTransferMessage::make(
                    transfer, FileTransferMessage::Chunk{entry, piece->second, Bytes(piece->first.begin(), piece->first.end())})
                    .toWire();
      stream->sent += piece->first.size();
    } else {
      std::optional<std::string> digest = stream->reader->finish();
      if (!stream->digests) digest.reset();
      message = FileTransferMessage::make(transfer, FileTransferMessage::End{entry, std::move(digest)}).toWire();
      last = true;
    }
  } catch (...) {
    return failSending(transfer, peer, std::current_exception(), false);
  }
  if (!last) sendStatus(stream->sent, stream->total);
  sendChecked(std::move(*message), peer, [stream, last](auto& c, bool ok) {
    if (!ok) {
      return c.failSending(stream->transfer, stream->peer, std::make_exception_ptr(Error(FileTransferError::unavailable)),
                           false);
    }
    if (!last) return c.streamPiece(stream);
    stream->reader.reset();
    ++stream->index;
    c.streamNext(stream);
  });
}

void FileTransferCoordinator::sendStatus(std::uint64_t bytes, std::uint64_t total) {
  const double at = wallClockSeconds();
  if (at - lastSendStatus_ < kSendStatusInterval) return;
  lastSendStatus_ = at;
  status({FileTransferText::sending, {byteCountText(bytes), byteCountText(total)}});
}

void FileTransferCoordinator::sendChecked(WireMessage message, const Uuid& peer,
                                          std::function<void(FileTransferCoordinator&, bool)> then) {
  auto done = std::make_shared<bool>(false);
  auto finish = std::make_shared<std::function<void(FileTransferCoordinator&, bool)>>(std::move(then));
  auto timer = after(kSendTimeout, [done, finish](auto& c) {
    if (std::exchange(*done, true)) return;
    (*finish)(c, false);
  });
  std::weak_ptr<FileTransferCoordinator> weak = weak_from_this();
  transport_->send(std::move(message), peer, [weak, done, finish, timer](bool sent) {
    if (auto self = live(weak)) {
      self->async([done, finish, timer, sent](auto& c) {
        if (std::exchange(*done, true)) return;
        timer->cancel();
        (*finish)(c, sent);
      });
    }
  });
}

// Ends an outgoing transfer after a failure: the peer hears the word once.
// A transfer cancelled here already (by the person, the peer's own cancel,
// the deadline) ends silently; one whose lane closed or that was stopped
// only says so.
void FileTransferCoordinator::failSending(const Uuid& transfer, const Uuid& peer, const std::exception_ptr& error,
                                          bool preparing) {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || entry->second.peer != peer) {
    if (!isCancelled(transfer, peer)) status(FileTransferFailure::text(FileTransferError::revoked));
    return;
  }
  cancel(transfer, peer);
  sendCancel(peer, transfer, FileTransferFailure::wordOf(error));
  bool transferError = false;
  try {
    std::rethrow_exception(error);
  } catch (const Error<FileTransferError>&) {
    transferError = true;
  } catch (...) {
  }
  status(preparing && !transferError ? FileTransferText::preparationFailed : FileTransferFailure::text(error));
}

}  // namespace quandrel
