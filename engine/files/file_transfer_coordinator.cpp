// The coordinator itself: construction, the lane and the paste engine, the
// message intake, start and stop, connections and permissions, cancellation,
// status and progress, and the history rule. Receiving and sending push
// transfers are in the files beside it.

#include "engine/files/file_transfer_coordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "engine/files/file_transfer_failure.h"
#include "engine/transport/coordinator_lane.h"
#include "engine/transport/net/endpoint.h"
#include "engine/wire/binary_paste_piece.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// Makes `root` with its parents and forces it to 0700 (a wider existing
// folder is narrowed); throws the file system's error.
void makeRoot(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

// What a queued message holds of the intake budget: its data and room for
// an inline manifest.
std::int64_t intakeCost(const WireMessage& message) {
  std::int64_t cost = 1024;
  if (message.data) cost += static_cast<std::int64_t>(message.data->size());
  if (message.manifest) cost += FileTransferMessage::kFrameBytes;
  return cost;
}

}  // namespace

std::shared_ptr<FileTransferCoordinator> FileTransferCoordinator::make(std::shared_ptr<const DeviceIdentity> identity,
                                                                       Options options, Services services) {
  makeRoot(options.root);
  auto coordinator = adopt(std::shared_ptr<FileTransferCoordinator>(
      new FileTransferCoordinator(std::move(identity), std::move(options), std::move(services))));
  coordinator->wireLane();
  return coordinator;
}

FileTransferCoordinator::FileTransferCoordinator(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                                 Services services)
    : Engine(services.lane.makeQueue(std::string(kQueueLabel), QueuePriority::utility), services.lane.mainQueue),
      identity_(std::move(identity)),
      options_(std::move(options)),
      services_(std::move(services)),
      transferQueue_(services_.lane.makeQueue(std::string(kTransferQueueLabel), QueuePriority::utility)) {
  // A lane of JSON messages at utility priority.
  transport_ = CoordinatorLane::make(
      identity_, {.serviceType = kServiceType, .loopbackOnly = options_.loopbackOnly, .listenPort = options_.listenPort},
      services_.lane);
}

// The permissions and reports of the paste engine and the lane's callbacks
// hold the coordinator weakly.
void FileTransferCoordinator::wireLane() {
  std::weak_ptr<FileTransferCoordinator> weak = weak_from_this();
  OnDemandPasteEngine::Permissions permissions{
      .allowed = [weak](const Uuid& peer, const std::optional<Uuid>& epoch) {
        auto self = live(weak);
        return self && self->isAllowed(peer, epoch);
      },
      .canSend = [weak](const Uuid& peer) {
        auto self = live(weak);
        return self && self->canSend(peer);
      },
  };
  demand_ = services_.makePasteEngine(*transport_, std::move(permissions), options_.root / kPartialRecordsFolder);
  demand_->setReports({
      .onOffer = [weak](const Uuid& peer, const std::optional<OnDemandPasteEngine::Offer>& offer) {
        auto self = live(weak);
        if (!self) return;
        std::optional<Uuid> id;
        if (offer) id = offer->id;
        if (self->onSelection) self->onSelection(peer, id, offer ? offer->names : std::vector<std::string>());
        if (self->onClipboardSelection) {
          self->onClipboardSelection(peer, id, offer ? offer->sourceRevision : std::nullopt);
        }
      },
      .onProgress = [weak](const FileTransferProgress& progress) {
        auto self = live(weak);
        if (self && self->onProgress) self->onProgress(progress);
      },
      .onComplete = [weak](const Uuid& peer, const std::vector<std::string>& items) {
        auto self = live(weak);
        if (self && self->onPasted) self->onPasted(peer, items);
      },
  });
  CoordinatorLane::connect<FileTransferCoordinator>(*transport_, weak,
                                                    {.ready = &FileTransferCoordinator::laneReady,
                                                     .closed = &FileTransferCoordinator::laneClosed,
                                                     .message = &FileTransferCoordinator::intake,
                                                     .binary = &FileTransferCoordinator::binaryIntake});
}

void FileTransferCoordinator::releaseOnQueue() {
  // A lane queue blocked on a full budget must wake before the lane goes.
  intake_->stop();
  waiting_.clear();
}

void FileTransferCoordinator::releaseOffQueue() {
  demand_.reset();
  transport_.reset();
  transferQueue_.reset();
}

// The lane's queue: every message of a ready channel is taken here and
// passed on to the coordinator's queue, behind the lane's ready report; a paste
// message of a connection whose epoch is recorded, with nothing of it still
// on that way, goes to the paste engine's queue right from here. Touches
// only the intake budget (which may block this queue while it is full), the
// recorded epochs and the paste messages' order.
bool FileTransferCoordinator::intake(const Uuid& peer, const WireMessage& message) {
  take(peer, WireMessage(message));
  return true;
}

// A paste piece in its binary form: it came on the peer's current channel,
// so it carries the epoch recorded for the peer (a piece that comes before
// that channel's readiness is recorded is the old channel's, and is then
// refused by its pull, or comes while nothing is recorded and is dropped).
void FileTransferCoordinator::binaryIntake(const Uuid& peer, const Bytes& record) {
  auto message = BinaryPastePiece::decode(record);
  if (!message) return;
  message->epoch = epochOf(peer);
  if (!message->epoch) return;
  take(peer, std::move(*message));
}

void FileTransferCoordinator::take(const Uuid& peer, WireMessage message) {
  std::shared_ptr<LaneIntakeOrder::Ticket> ticket;
  if (message.epoch && message.kind.starts_with(kPastePrefix))
    ticket = pasteOrder_.enter(peer, *message.epoch, [&] { return epochOf(peer) == message.epoch; });
  auto reservation = intake_->reserve(intakeCost(message));
  if (!reservation) return;
  // Handled on the engine's queue while this queue reads the next ones; the
  // budget holds the lane back while the engine lags.
  if (message.kind.starts_with(kPastePrefix) && message.epoch && !ticket) {
    demand_->post(peer, std::move(message), std::move(reservation));
    return;
  }
  async([queued = QueuedMessage{peer, std::move(message), std::move(reservation), std::move(ticket)}](auto& c) mutable {
    c.receiveQueued(std::move(queued));
  });
}

// --- operations ---

void FileTransferCoordinator::start() {
  async([](auto& c) {
    c.intake_->restart();
    c.transport_->start();
  });
}

void FileTransferCoordinator::stop() {
  async([](auto& c) { c.stopOnQueue(); });
}

void FileTransferCoordinator::updateTrust(std::vector<TrustedPeer> peers) { transport_->updateTrust(std::move(peers)); }

void FileTransferCoordinator::connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port) {
  if (auto endpoint = net::Endpoint::parse(host, port)) transport_->connect(peer, *endpoint);
}

void FileTransferCoordinator::setFallbackEndpoint(const TrustedPeer& peer, const std::string& host) {
  transport_->setFallbackEndpoint(peer, host, kDefaultPort);
}

void FileTransferCoordinator::allow(const Uuid& peer, bool value) {
  async([peer, value](auto& c) { c.allowOnQueue(peer, value); });
}

void FileTransferCoordinator::allowSending(const Uuid& peer, bool value) { demand_->allowSending(peer, value); }

void FileTransferCoordinator::advertise(const std::vector<std::string>& sources, const Uuid& peer,
                                        const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut) {
  demand_->advertise(sources, peer, sourceRevision, cut);
}

void FileTransferCoordinator::paste(const Uuid& peer, const Uuid& offer, const std::string& folder) {
  demand_->paste(peer, offer, folder);
}

void FileTransferCoordinator::resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) {
  demand_->resolveConflict(transfer, peer, choice);
}

void FileTransferCoordinator::cancelTransfer(const Uuid& transfer, const Uuid& peer) {
  async([transfer, peer](auto& c) { c.cancelTransferOnQueue(transfer, peer); });
}

void FileTransferCoordinator::send(std::vector<std::string> sources, const Uuid& peer) {
  async([sources = std::move(sources), peer](auto& c) mutable { c.sendOnQueue(std::move(sources), peer); });
}

bool FileTransferCoordinator::isAllowed(const Uuid& peer, const std::optional<Uuid>& epoch) const {
  std::lock_guard guard(gateLock_);
  const auto recorded = remoteEpochs_.find(peer);
  return epoch && allowed_.contains(peer) && recorded != remoteEpochs_.end() && recorded->second == *epoch;
}

bool FileTransferCoordinator::canSend(const Uuid& peer) const {
  std::lock_guard guard(gateLock_);
  return remoteEpochs_.contains(peer);
}

std::optional<Uuid> FileTransferCoordinator::epochOf(const Uuid& peer) const {
  std::lock_guard guard(gateLock_);
  const auto recorded = remoteEpochs_.find(peer);
  if (recorded == remoteEpochs_.end()) return std::nullopt;
  return recorded->second;
}

std::size_t FileTransferCoordinator::historyEvictionCount(std::span<const std::uint64_t> sizes, std::size_t maxCount,
                                                          std::uint64_t maxBytes) {
  if (sizes.size() < 2) return 0;
  std::size_t kept = 1;
  std::uint64_t sum = sizes.back();
  while (kept < maxCount && kept < sizes.size()) {
    const std::uint64_t next = sizes[sizes.size() - 1 - kept];
    if (next > std::numeric_limits<std::uint64_t>::max() - sum || sum + next > maxBytes) break;
    sum += next;
    ++kept;
  }
  return sizes.size() - kept;
}

void FileTransferCoordinator::inspect(std::function<void(const Inspection&)> reply) {
  async([reply = std::move(reply)](auto& c) {
    Inspection seen;
    seen.fileVersions = c.fileVersions_;
    for (const auto& [transfer, entry] : c.sending_) {
      (entry.snapshot ? seen.sending : seen.preparing).insert(transfer);
      if (entry.waitingForAccept) seen.waitingForAccept.insert(transfer);
    }
    for (const auto& [transfer, peer] : c.announced_) seen.announced.insert(transfer);
    for (const auto& [transfer, upload] : c.manifests_) seen.manifests.insert(transfer);
    for (const auto& [transfer, entry] : c.receiving_) seen.receiving.insert(transfer);
    for (const auto& entry : c.committed_) seen.committed.push_back(entry.receiver->directory());
    seen.cancelled = c.cancelled_.size();
    reply(seen);
  });
}

// --- connections and permissions ---

// The peer's lane is ready: its epoch is recorded before any of its messages
// is handled (they follow this report on the coordinator's queue), and it
// learns this machine's capabilities, after every reconnection too.
void FileTransferCoordinator::laneReady(const Uuid& peer, const Uuid& epoch) {
  {
    std::lock_guard guard(gateLock_);
    remoteEpochs_[peer] = epoch;
  }
  demand_->connected(peer, epoch);
  postMain([peer](auto& c) {
    if (c.onConnected) c.onConnected(peer);
  });
  sendMessage(FileTransferMessage::capabilities(), peer);
}

// Everything with the peer ends; incoming transfers the person sees as rows
// fail with the lost-connection text. Outgoing ones end at their next step.
// A peer that `stop` already forgot is not reported to the engine again.
void FileTransferCoordinator::laneClosed(const Uuid& peer) {
  if (canSend(peer)) demand_->disconnected(peer);
  Dropped dropped = dropPeer(peer);
  auto incoming = dropped.incoming;
  discard(std::move(dropped));
  postMain([peer](auto& c) {
    if (c.onDisconnected) c.onDisconnected(peer);
  });
  for (const auto& transfer : incoming) {
    progress(transfer, peer, FileTransferProgress::Phase::failed, 0, 0, FileTransferText::connectionLost);
  }
}

void FileTransferCoordinator::stopOnQueue() {
  std::vector<Uuid> peers;
  {
    std::lock_guard guard(gateLock_);
    for (const auto& [peer, epoch] : remoteEpochs_) peers.push_back(peer);
  }
  for (const auto& peer : peers) demand_->disconnected(peer);
  // Rows of incoming transfers would otherwise stay open: each is failed.
  std::vector<std::pair<Uuid, Uuid>> rows;
  for (const auto& [transfer, peer] : announced_) rows.emplace_back(transfer, peer);
  for (const auto& [transfer, entry] : receiving_) {
    if (!announced_.contains(transfer)) rows.emplace_back(transfer, entry.peer);
  }
  discard(dropPeer(std::nullopt));
  intake_->stop();
  waiting_.clear();
  publishing_ = false;
  ++run_;
  transport_->stop();
  const auto text = FileTransferFailure::text(FileTransferError::revoked);
  for (const auto& [transfer, peer] : rows) progress(transfer, peer, FileTransferProgress::Phase::failed, 0, 0, text);
}

// Takes every table entry of `peer` (of everyone when absent) out of the
// tables; the peer's lane is no longer up. Stopping also forgets `allowed`.
FileTransferCoordinator::Dropped FileTransferCoordinator::dropPeer(const std::optional<Uuid>& peer) {
  const auto mine = [&peer](const Uuid& owner) { return !peer || owner == *peer; };
  {
    std::lock_guard guard(gateLock_);
    if (peer) {
      remoteEpochs_.erase(*peer);
    } else {
      remoteEpochs_.clear();
      allowed_.clear();
    }
  }
  std::erase_if(fileVersions_, [&](const auto& entry) { return mine(entry.first); });
  Dropped dropped;
  std::erase_if(sending_, [&](const auto& entry) {
    if (!mine(entry.second.peer)) return false;
    entry.second.current->store(false);
    if (entry.second.snapshot) dropped.snapshots.push_back(entry.second.snapshot);
    return true;
  });
  std::erase_if(announced_, [&](const auto& entry) {
    if (mine(entry.second)) dropped.incoming.insert(entry.first);
    return mine(entry.second);
  });
  std::erase_if(manifests_, [&](const auto& entry) { return mine(entry.second.peer); });
  std::erase_if(receiving_, [&](const auto& entry) {
    if (!mine(entry.second.peer)) return false;
    dropped.incoming.insert(entry.first);
    dropped.receivers.push_back(entry.second.receiver);
    return true;
  });
  return dropped;
}

void FileTransferCoordinator::discard(Dropped dropped) {
  for (const auto& snapshot : dropped.snapshots) snapshot->cancel();
  for (const auto& receiver : dropped.receivers) receiver->cancel();
}

void FileTransferCoordinator::allowOnQueue(const Uuid& peer, bool value) {
  bool was = false;
  {
    std::lock_guard guard(gateLock_);
    was = allowed_.contains(peer);
    if (value) {
      allowed_.insert(peer);
    } else {
      allowed_.erase(peer);
    }
  }
  if (value) return;
  std::erase_if(manifests_, [&](const auto& entry) { return entry.second.peer == peer; });
  std::erase_if(receiving_, [&](const auto& entry) {
    if (entry.second.peer != peer) return false;
    entry.second.receiver->cancel();
    return true;
  });
  if (!was) return;
  sendCancel(peer, std::nullopt, std::nullopt);
  demand_->forbidden(peer);
}

// --- cancellation ---

void FileTransferCoordinator::cancel(const Uuid& transfer, const Uuid& peer) {
  const std::pair<Uuid, Uuid> pair{transfer, peer};
  if (std::find(cancelled_.begin(), cancelled_.end(), pair) == cancelled_.end()) {
    cancelled_.push_back(pair);
    if (cancelled_.size() > kMaximumCancelled) cancelled_.pop_front();
  }
  if (auto entry = sending_.find(transfer); entry != sending_.end() && entry->second.peer == peer) {
    entry->second.current->store(false);
    if (entry->second.snapshot) entry->second.snapshot->cancel();
    sending_.erase(entry);
  }
  if (auto entry = announced_.find(transfer); entry != announced_.end() && entry->second == peer) {
    announced_.erase(entry);
  }
  if (auto entry = manifests_.find(transfer); entry != manifests_.end() && entry->second.peer == peer) {
    manifests_.erase(entry);
  }
  if (auto entry = receiving_.find(transfer); entry != receiving_.end() && entry->second.peer == peer) {
    entry->second.receiver->cancel();
    receiving_.erase(entry);
    receivedProgress_.erase(transfer);
  }
}

bool FileTransferCoordinator::isCancelled(const Uuid& transfer, const Uuid& peer) const {
  return std::find(cancelled_.begin(), cancelled_.end(), std::pair{transfer, peer}) != cancelled_.end();
}

// A push transfer with `peer` in any role.
bool FileTransferCoordinator::ownsTransfer(const Uuid& transfer, const Uuid& peer) const {
  const auto owned = [&](const auto& table, auto owner) {
    const auto entry = table.find(transfer);
    return entry != table.end() && owner(entry->second) == peer;
  };
  return owned(sending_, [](const Outgoing& o) { return o.peer; }) ||
         owned(announced_, [](const Uuid& p) { return p; }) ||
         owned(manifests_, [](const Upload& u) { return u.peer; }) ||
         owned(receiving_, [](const Incoming& i) { return i.peer; });
}

// A push transfer ends here and its row shows the push text; any other
// identifier is the paste engine's.
void FileTransferCoordinator::cancelTransferOnQueue(const Uuid& transfer, const Uuid& peer) {
  const bool push = ownsTransfer(transfer, peer);
  if (!push) demand_->cancel(transfer, peer);
  cancel(transfer, peer);
  sendCancel(peer, transfer, std::nullopt);
  if (push) {
    progress(transfer, peer, FileTransferProgress::Phase::failed, 0, 0,
             FileTransferFailure::text(FileTransferError::revoked));
  }
}

// --- reports and sends ---

void FileTransferCoordinator::status(UserText<FileTransferText> text) {
  logger_.notice("File transfer status={}", {pub(fileTransferTextName(text.kind))});
  postMain([text = std::move(text)](auto& c) {
    if (c.onStatus) c.onStatus(text);
  });
}

void FileTransferCoordinator::progress(const Uuid& transfer, const Uuid& peer, FileTransferProgress::Phase phase,
                                       std::uint64_t bytes, std::uint64_t total, FileTransferText message) {
  FileTransferProgress event{transfer, peer, phase, bytes, total, message};
  postMain([event = std::move(event)](auto& c) {
    if (c.onProgress) c.onProgress(event);
  });
}

void FileTransferCoordinator::sendCancel(const Uuid& peer, std::optional<Uuid> transfer,
                                         std::optional<std::string_view> word) {
  sendMessage(FileTransferMessage::cancel(transfer, word), peer);
}

// Without a completion: a message the peer's lane cannot take is lost.
void FileTransferCoordinator::sendMessage(const FileTransferMessage& message, const Uuid& peer) {
  transport_->send(message.toWire(), peer);
}

}  // namespace quandrel
