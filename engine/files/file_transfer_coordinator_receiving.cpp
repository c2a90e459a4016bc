// Everything that arrives on the file lane: the front (paste messages to the
// engine, capabilities, the paste-only refusal) and the push transfer's
// receiving role, with the replies of the sending role passed on to the
// sending file.

#include <algorithm>
#include <utility>

#include "engine/files/file_transfer_coordinator.h"
#include "engine/files/file_transfer_failure.h"
#include "engine/wire/wire_command.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

using Phase = FileTransferProgress::Phase;

template <class Payload>
Payload payloadOf(WireMessage&& message) {
  auto typed = FileTransferMessage::read(std::move(message));
  if (!typed) fail(FileTransferError::invalidSequence);
  return std::get<Payload>(std::move(typed->payload));
}

}  // namespace

// Messages of an earlier run are dropped; while a commit is being published
// later messages wait, so they are still handled one at a time in order.
void FileTransferCoordinator::receiveQueued(QueuedMessage queued) {
  if (!intake_->isCurrent(*queued.reservation)) return;
  if (publishing_) {
    waiting_.push_back(std::move(queued));
    return;
  }
  receive(queued.peer, std::move(queued.message));
}

void FileTransferCoordinator::endPublishing() {
  publishing_ = false;
  while (!publishing_ && !waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    receiveQueued(std::move(next));
  }
}

// The front: a paste message goes to the engine only with the epoch recorded
// for the sender's connection; capabilities are recorded only when they
// carry that epoch; in paste-only mode a push message of a transfer is
// refused once and nothing else happens.
void FileTransferCoordinator::receive(const Uuid& peer, WireMessage message) {
  if (message.kind.starts_with(kPastePrefix)) {
    const auto epoch = epochOf(peer);
    if (message.epoch && epoch == message.epoch) demand_->receive(peer, std::move(message));
    return;
  }
  if (message.command() == WireCommand::fileCapabilities) {
    const auto epoch = epochOf(peer);
    if (!message.epoch || epoch != message.epoch) return;
    const FileCapabilities capabilities{message.appVersion, message.fileVersion, message.filePasteVersion};
    if (auto version = capabilities.recordedFileVersion()) fileVersions_[peer] = *version;
    return;
  }
  if (options_.pasteOnly) {
    if (message.transfer && message.command() != WireCommand::fileCancel) {
      sendCancel(peer, *message.transfer, FileTransferFailure::wordOf(FileTransferError::unavailable));
    }
    return;
  }
  receivePush(peer, std::move(message));
}

void FileTransferCoordinator::receivePush(const Uuid& peer, WireMessage message) {
  if (!message.transfer) {
    if (message.command() == WireCommand::fileCancel) peerWideCancel(peer);
    return;
  }
  const Uuid transfer = *message.transfer;
  if (isCancelled(transfer, peer)) return;
  try {
    dispatch(peer, transfer, std::move(message));
  } catch (...) {
    failReceived(peer, transfer, std::current_exception());
  }
}

// Permission comes first: a message of a transfer that is not this peer's,
// or of a peer not allowed, is refused as revoked whatever it lacks.
void FileTransferCoordinator::dispatch(const Uuid& peer, const Uuid& transfer, WireMessage&& message) {
  using M = FileTransferMessage;
  const auto epoch = message.epoch;
  switch (message.command().value_or(WireCommand::hello)) {
    case WireCommand::filePreparing:
      requireAllowed(peer, epoch);
      return receivePreparing(peer, transfer);
    case WireCommand::fileOffer:
      requireAllowed(peer, epoch);
      return accept(payloadOf<M::Offer>(std::move(message)).manifest, transfer, peer, epoch);
    case WireCommand::fileManifestStart:
      requireAllowed(peer, epoch);
      return receiveManifestStart(peer, transfer, payloadOf<M::ManifestStart>(std::move(message)).length);
    case WireCommand::fileManifestChunk:
      requireAllowed(peer, epoch);
      return receiveManifestChunk(peer, transfer, payloadOf<M::ManifestChunk>(std::move(message)));
    case WireCommand::fileManifestEnd:
      requireAllowed(peer, epoch);
      return receiveManifestEnd(peer, transfer, epoch);
    case WireCommand::fileBegin: {
      auto [receiver, current] = requireReceiver(transfer, peer);
      return receiver->beginFile(payloadOf<M::Begin>(std::move(message)).entry, current);
    }
    case WireCommand::fileChunk:
      requireReceiver(transfer, peer);
      return receiveChunk(peer, transfer, payloadOf<M::Chunk>(std::move(message)));
    case WireCommand::fileEnd: {
      auto [receiver, current] = requireReceiver(transfer, peer);
      auto end = payloadOf<M::End>(std::move(message));
      return receiver->finishFile(end.entry, current, end.digest);
    }
    case WireCommand::fileCommit:
      return receiveCommit(peer, transfer);
    case WireCommand::fileAccept:
      return receiveAccept(peer, transfer);
    case WireCommand::fileReady:
      return receiveReady(peer, transfer);
    case WireCommand::fileCancel:
      return receiveCancel(peer, transfer, payloadOf<M::Cancel>(std::move(message)).failure);
    default:
      fail(FileTransferError::invalidSequence);
  }
}

void FileTransferCoordinator::requireAllowed(const Uuid& peer, const std::optional<Uuid>& epoch) const {
  if (!isAllowed(peer, epoch)) fail(FileTransferError::revoked);
}

// The transfer ends here and the peer hears the error's word, once.
void FileTransferCoordinator::failReceived(const Uuid& peer, const Uuid& transfer, const std::exception_ptr& error) {
  cancel(transfer, peer);
  sendCancel(peer, transfer, FileTransferFailure::wordOf(error));
  const auto text = FileTransferFailure::text(error);
  status(text);
  progress(transfer, peer, Phase::failed, 0, 0, text);
}

// Both roles: a received cancel is never answered.
void FileTransferCoordinator::receiveCancel(const Uuid& peer, const Uuid& transfer,
                                            const std::optional<std::string>& word) {
  cancel(transfer, peer);
  const auto text = FileTransferFailure::text(FileTransferFailure::fromWord(word));
  status(text);
  progress(transfer, peer, Phase::failed, 0, 0, text);
}

void FileTransferCoordinator::peerWideCancel(const Uuid& peer) {
  std::set<Uuid> transfers;
  for (const auto& [transfer, entry] : sending_) {
    if (entry.peer == peer) transfers.insert(transfer);
  }
  for (const auto& [transfer, owner] : announced_) {
    if (owner == peer) transfers.insert(transfer);
  }
  for (const auto& [transfer, upload] : manifests_) {
    if (upload.peer == peer) transfers.insert(transfer);
  }
  for (const auto& [transfer, entry] : receiving_) {
    if (entry.peer == peer) transfers.insert(transfer);
  }
  const auto text = FileTransferFailure::text(FileTransferError::revoked);
  for (const auto& transfer : transfers) {
    cancel(transfer, peer);
    progress(transfer, peer, Phase::failed, 0, 0, text);
  }
}

void FileTransferCoordinator::receivePreparing(const Uuid& peer, const Uuid& transfer) {
  const auto held = announced_.find(transfer);
  const bool repeat = held != announced_.end() && held->second == peer;
  if (!repeat && (announced_.size() >= kMaximumAnnounced || held != announced_.end())) {
    fail(FileTransferError::limitExceeded);
  }
  announced_[transfer] = peer;
  progress(transfer, peer, Phase::listing, 0, 0, FileTransferText::listingIncoming);
}

void FileTransferCoordinator::receiveManifestStart(const Uuid& peer, const Uuid& transfer, std::uint64_t length) {
  FileManifestAssembler assembler(static_cast<std::int64_t>(length));
  if (manifests_.size() >= kMaximumUploads || manifests_.contains(transfer) || receiving_.contains(transfer)) {
    fail(FileTransferError::limitExceeded);
  }
  manifests_.emplace(transfer, Upload{peer, std::move(assembler)});
}

// Appended in place: an upload of up to 64 MiB is never copied per piece.
void FileTransferCoordinator::receiveManifestChunk(const Uuid& peer, const Uuid& transfer,
                                                   const FileTransferMessage::ManifestChunk& chunk) {
  const auto upload = manifests_.find(transfer);
  if (upload == manifests_.end() || upload->second.peer != peer) fail(FileTransferError::invalidSequence);
  upload->second.assembler.append(chunk.data, static_cast<std::int64_t>(chunk.offset));
}

void FileTransferCoordinator::receiveManifestEnd(const Uuid& peer, const Uuid& transfer,
                                                 const std::optional<Uuid>& epoch) {
  const auto upload = manifests_.find(transfer);
  if (upload == manifests_.end() || upload->second.peer != peer) fail(FileTransferError::invalidSequence);
  const FileManifestAssembler assembler = std::move(upload->second.assembler);
  manifests_.erase(upload);
  FileManifest manifest = [&] {
    try {
      return assembler.finish();
    } catch (const Error<FileTransferError>&) {
      throw;
    } catch (...) {
      // Text that is no manifest.
      fail(FileTransferError::invalidManifest);
    }
  }();
  accept(std::move(manifest), transfer, peer, epoch);
}

// No consent step: an offer that passes these checks is accepted at once.
void FileTransferCoordinator::accept(FileManifest manifest, const Uuid& transfer, const Uuid& peer,
                                     const std::optional<Uuid>& epoch) {
  const auto incoming = options_.root / kIncomingFolder;
  std::filesystem::create_directories(incoming);
  std::filesystem::permissions(incoming, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  if (!isAllowed(peer, epoch)) fail(FileTransferError::revoked);
  if (receiving_.size() >= kMaximumReceiving || receiving_.contains(transfer)) fail(FileTransferError::limitExceeded);
  std::weak_ptr<FileTransferCoordinator> weak = weak_from_this();
  auto receiver = std::make_shared<FileReceiver>(std::move(manifest), *epoch, incoming, [weak, peer, epoch] {
    auto self = live(weak);
    return self && self->isAllowed(peer, epoch);
  });
  receiving_[transfer] = Incoming{peer, receiver};
  sendMessage(FileTransferMessage::make(transfer, FileTransferMessage::Accept{}), peer);
  status(FileTransferText::receivingSelected);
  progress(transfer, peer, Phase::transferring, 0, receiver->totalBytes(), FileTransferText::receivingFiles);
}

// The receiver of this peer's transfer and the epoch recorded for the peer,
// while the peer is connected and allowed; else `revoked`. The receiver
// refuses a transfer begun on an earlier connection.
std::pair<std::shared_ptr<FileReceiver>, Uuid> FileTransferCoordinator::requireReceiver(const Uuid& transfer,
                                                                                        const Uuid& peer) const {
  const auto entry = receiving_.find(transfer);
  const auto epoch = epochOf(peer);
  if (entry == receiving_.end() || entry->second.peer != peer || !epoch || !isAllowed(peer, epoch)) {
    fail(FileTransferError::revoked);
  }
  return {entry->second.receiver, *epoch};
}

// Progress is paced to one event per 0.15 s of uptime; the first piece
// always shows.
void FileTransferCoordinator::receiveChunk(const Uuid& peer, const Uuid& transfer,
                                           const FileTransferMessage::Chunk& chunk) {
  auto [receiver, epoch] = requireReceiver(transfer, peer);
  receiver->append(chunk.data, chunk.entry, chunk.offset, epoch);
  auto& counted = receivedProgress_[transfer];
  counted.bytes += chunk.data.size();
  const double uptime = now();
  if (counted.time && uptime - *counted.time < kReceiveProgressInterval) return;
  counted.time = uptime;
  progress(transfer, peer, Phase::transferring, counted.bytes, receiver->totalBytes(),
           FileTransferText::receivingFiles);
}

// Commits, then publishes on the main queue while later messages wait; only
// while the peer is still allowed on the same connection.
void FileTransferCoordinator::receiveCommit(const Uuid& peer, const Uuid& transfer) {
  auto [receiver, epoch] = requireReceiver(transfer, peer);
  std::vector<std::filesystem::path> items;
  for (const auto& item : receiver->commit(epoch)) items.push_back(item.path);
  publishing_ = true;
  postMain([peer, transfer, epoch, receiver, items = std::move(items), run = run_](auto& c) {
    bool ok = c.isAllowed(peer, epoch) && c.options_.publish && c.options_.publish(items);
    if (ok && c.onReady) c.onReady(peer, items);
    c.async([peer, transfer, receiver, ok, run](auto& c) {
      c.published(peer, transfer, receiver, ok);
      if (run == c.run_) c.endPublishing();
    });
  });
}

void FileTransferCoordinator::published(const Uuid& peer, const Uuid& transfer, std::shared_ptr<FileReceiver> receiver,
                                        bool ok) {
  if (auto entry = receiving_.find(transfer); entry != receiving_.end() && entry->second.peer == peer) {
    receiving_.erase(entry);
  }
  if (!ok) {
    receiver->releaseCommittedFiles();
    failReceived(peer, transfer, std::make_exception_ptr(Error<FileTransferError>(FileTransferError::unavailable)));
    return;
  }
  const std::uint64_t bytes = receiver->manifest().validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
  keepCommitted(std::move(receiver), bytes);
  sendMessage(FileTransferMessage::make(transfer, FileTransferMessage::Ready{}), peer);
  status(FileTransferText::selectedReady);
  receivedProgress_.erase(transfer);
  if (auto entry = announced_.find(transfer); entry != announced_.end() && entry->second == peer) {
    announced_.erase(entry);
  }
  progress(transfer, peer, Phase::ready, bytes, bytes, FileTransferText::filesReady);
}

// The history keeps what was published on disk: the last four transfers
// within 10 GiB, the newest always. Released trees are removed even when
// their folders were made read-only.
void FileTransferCoordinator::keepCommitted(std::shared_ptr<FileReceiver> receiver, std::uint64_t bytes) {
  committed_.push_back(Committed{std::move(receiver), bytes});
  std::vector<std::uint64_t> sizes;
  for (const auto& entry : committed_) sizes.push_back(entry.bytes);
  const auto evicted = historyEvictionCount(sizes, kMaximumCommittedTransfers, kMaximumCommittedBytes);
  for (std::size_t i = 0; i < evicted; ++i) {
    committed_.front().receiver->releaseCommittedFiles();
    committed_.pop_front();
  }
}

}  // namespace quandrel
