#include "app/features/files_feature.h"

#include <algorithm>
#include <utility>

#include "engine/fileio/file_url.h"
#include "engine/files/demand_paste_engine.h"
#include "engine/paste/paste_destination_resolver.h"

namespace quandrel {

namespace {

// The status line of a paste's `ready` event: how many items arrived.
UserText<FileTransferText> pasteOutcome(const FileTransferProgress& ready) {
  using T = FileTransferText;
  switch (ready.message) {
    case T::copyComplete:
      return UserText(ready.message, {std::to_string(ready.copiedItems)});
    case T::copyCompleteWithSkipped:
      return UserText(ready.message, {std::to_string(ready.copiedItems), std::to_string(ready.skippedItems)});
    case T::copyIncomplete:
      return UserText(ready.message,
                      {std::to_string(ready.copiedItems + ready.skippedItems), std::to_string(ready.expectedItems)});
    default:
      return UserText(ready.message);
  }
}

}  // namespace

FilesFeature::FilesFeature(WorkspaceContext& context, const std::filesystem::path& stateDirectory, std::uint16_t port,
                           Services services)
    : WorkspaceFeature(context),
      makeQueue_(services.makeQueue),
      makeFileManagerBridge_(std::move(services.makeFileManagerBridge)),
      pasteboard_(services.pasteboard) {
  FileTransferCoordinator::Options options;
  options.root = stateDirectory / kTransfersFolder;
  options.listenPort = port;
  options.pasteOnly = true;
  try {
    files_ = FileTransferCoordinator::make(
        context.identity, options,
        FileTransferCoordinator::Services{
            .lane = services.lane,
            .makePasteEngine = demandPasteEngineFactory(services.makeQueue, context.mainQueue, context.recorder),
        });
  } catch (const std::exception& error) {
    logger().error("File transfer unavailable: {}", {pub(error.what())});
    return;
  }
  files_->onConnected = weakly(&FilesFeature::connected);
  files_->onDisconnected = weakly(&FilesFeature::disconnected);
  files_->onStatus = weakly(&FilesFeature::statusChanged);
  files_->onProgress = weakly(&FilesFeature::progressed);
  files_->onReady = weakly(&FilesFeature::pushedFilesReady);
  files_->onClipboardSelection = weakly(&FilesFeature::peerFileOffer);
  files_->onPasted = weakly(&FilesFeature::filesPasted);
  buildFileClipboard(services);
}

// Both sides of the file clipboard need the desktop's pasteboard.
void FilesFeature::buildFileClipboard(Services& services) {
  if (!pasteboard_) return;
  auto& main = context_.mainQueue;
  fileClipboard_ = FileClipboardMonitor::make(makeQueue_, main, *pasteboard_->access, *pasteboard_->observer);
  fileClipboard_->onSelection = weakly(&FilesFeature::filesCopied);
  fileClipboard_->onCleared = weakly(&FilesFeature::copiedFilesGone);
  fileClipboard_->onTooManyFiles = guarded<std::size_t>([this](std::size_t) { copiedFilesGone(); });
  pasteShortcut_ = std::move(services.pasteShortcut);
  remoteFilePasteboard_ = RemoteFilePasteboard::make(main, RemoteFilePasteboard::Services{
                                                               .access = *pasteboard_->access,
                                                               .observer = *pasteboard_->observer,
                                                               .shortcut = pasteShortcut_.get()});
  // The destination is made on first use, after the shell has given its chooser.
  remoteFilePasteboard_->destinationResolver = [life = life(), this](
                                                   const platform::PasteShortcut::Target& window,
                                                   std::function<void(RemoteFilePasteboard::Destination)> done) {
    auto destination =
        life.lock() ? pasteDestination().weak_from_this() : std::weak_ptr<FileManagerPasteDestination>();
    pasteDestinationResolver(std::move(destination))(window, std::move(done));
  };
  remoteFilePasteboard_->onPaste = weakly(&FilesFeature::pasteOffer);
  remoteFilePasteboard_->onError = weakly(&FilesFeature::pasteFailed);
  onPasteFolder = weakly(&FilesFeature::pasteFromDesktopAction);
  remoteFilePasteboard_->onDiagnostic = guarded<const std::string&>(
      [this](const std::string& diagnostic) { logger().notice("Paste destination {}", {pub(diagnostic)}); });
}

// --- life cycle ---

void FilesFeature::runtimeStarted() {
  if (files_) files_->start();
}

// Every push grants again: a stopped coordinator forgets its grants. The
// monitor watches while any peer may pull files from here.
void FilesFeature::rulesApplied(const WorkspaceRules& rules) {
  bool anySending = false;
  for (const auto& [peer, policy] : rules) {
    anySending |= policy.sendFiles;
    if (!files_) continue;
    files_->allow(peer, policy.receiveFiles);
    files_->allowSending(peer, policy.sendFiles);
  }
  if (fileClipboard_) fileClipboard_->setEnabled(anySending);
}

void FilesFeature::stopped() {
  change([](WorkspaceState& s) { s.files.connected.clear(); });
  terminating();
}

void FilesFeature::terminating() {
  if (fileClipboard_) fileClipboard_->setEnabled(false);
  if (files_) files_->stop();
}

void FilesFeature::peersChanged(const std::vector<TrustedPeer>& peers) {
  if (files_) files_->updateTrust(peers);
}

void FilesFeature::connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) {
  if (!files_) return;
  for (const auto& [peer, host] : hosts) files_->setFallbackEndpoint(peer, host);
}

// --- the engine's reports ---

void FilesFeature::connected(const Uuid& peer) {
  logger().notice("File channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.files.connected.insert(peer);
    s.files.status = sharesAny(s.files.connected) ? FilesStatus::ready : FilesStatus::nothingShared;
  });
}

// Whether files go either way with any of `peers`.
bool FilesFeature::sharesAny(const PeerSet& peers) const {
  return std::ranges::any_of(peers, [&](const Uuid& peer) {
    const auto& rules = preferences().preferences(peer);
    return rules.sendsFiles() || rules.receiveFiles;
  });
}

void FilesFeature::disconnected(const Uuid& peer) {
  logger().notice("File channel closed peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.files.connected.erase(peer);
    if (s.files.connected.empty()) s.files.status = FilesStatus::reconnecting;
  });
}

void FilesFeature::statusChanged(const UserText<FileTransferText>& status) {
  change([&](WorkspaceState& s) { s.files.status = status; });
}

// One turn later on the main queue, even when the report arrived there, so a
// panel never changes inside the engine's own report.
void FilesFeature::progressed(const FileTransferProgress& progress) {
  if (progress.phase == FileTransferProgress::Phase::ready) completedStatus_ = pasteOutcome(progress);
  nextTurn([this, progress] {
    if (!onFileProgress) return;
    std::optional<std::string> name;
    if (auto peer = context_.peers.find(progress.peer)) name = peer->name();
    onFileProgress(progress, name);
  });
}

void FilesFeature::resolveFileConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) {
  if (files_) files_->resolveConflict(transfer, peer, choice);
}

void FilesFeature::cancelFileTransfer(const Uuid& transfer, const Uuid& peer) {
  if (files_) files_->cancelTransfer(transfer, peer);
}

void FilesFeature::pushedFilesReady(const Uuid&, const std::vector<std::filesystem::path>&) {
  // The pasteboard now holds the received files: not a copy made here.
  if (fileClipboard_) fileClipboard_->suppressCurrentChange();
  change([](WorkspaceState& s) { s.files.status = FilesStatus::pushedFilesReady; });
}

void FilesFeature::peerFileOffer(const Uuid& peer, const std::optional<Uuid>& offer,
                                 const std::optional<ClipboardSourceRevision>& revision) {
  logger().notice(offer ? "Files offered peer={}" : "Files withdrawn peer={}", {pub(peer.toString())});
  if (remoteFilePasteboard_) remoteFilePasteboard_->offer(peer, offer, revision);
}

void FilesFeature::filesPasted(const Uuid& peer, const std::vector<std::string>& items) {
  logger().notice("Files pasted peer={} items={}", {pub(peer.toString()), pub(std::to_string(items.size()))});
  const auto status = std::exchange(completedStatus_, std::nullopt)
                          .value_or(UserText(FileTransferText::copyComplete, {std::to_string(items.size())}));
  change([&](WorkspaceState& s) { s.files.status = status; });
}

void FilesFeature::pasteOffer(const Uuid& peer, const Uuid& offer, const std::string& folder) {
  if (!files_) return;
  const auto url = fileio::fileUrlOfPath(folder);
  if (!url) return pasteFailed(FileTransferText::noFolder);
  files_->paste(peer, offer, *url);
}

void FilesFeature::pasteFailed(FileTransferText text) {
  nextTurn([this, text] {
    if (onPasteError) onPasteError(text);
  });
}

void FilesFeature::pasteFromDesktopAction(const std::filesystem::path& folder) {
  if (!remoteFilePasteboard_) return;
  if (auto refusal = remoteFilePasteboard_->pasteFromDesktopAction({folder.string()})) pasteFailed(*refusal);
}

// Offered to every connected peer that may pull files from here, in the
// peers' order; a peer whose lane is down gets no offer of this selection.
// A cut is offered as a copy: the originals stay here, whatever the peer does.
void FilesFeature::filesCopied(const std::vector<std::string>& urls, const ClipboardSourceRevision& revision,
                               bool cut) {
  if (!files_) return;
  for (const auto& peer : state().workspace.peers) {
    if (!state().files.connected.contains(peer.id()) || !preferences().preferences(peer.id()).sendsFiles()) continue;
    files_->advertise(urls, peer.id(), revision, cut);
  }
}

void FilesFeature::copiedFilesGone() {
  if (!files_) return;
  for (const auto& peer : state().workspace.peers) files_->advertise({}, peer.id(), std::nullopt);
}

// --- the paste destination ---

FileManagerPasteDestination& FilesFeature::pasteDestination() {
  if (pasteDestination_) return *pasteDestination_;
  std::shared_ptr<platform::FileManagerBridge> bridge;
  if (auto made = makeFileManagerBridge_()) {
    bridge = std::move(*made);
  } else {
    logger().notice("No file manager bridge ({}); pastes ask for their folder", {pub(made.error().reason)});
  }
  pasteDestinationQueue_ =
      makeQueue_(std::string(FileManagerPasteDestination::kQueueLabel), QueuePriority::userInteractive);
  pasteDestination_ = FileManagerPasteDestination::make(std::move(bridge), folderChooser,
                                                        pasteDestinationQueue_->queue(), context_.mainQueue);
  pasteDestination_->chooserTitle = folderChooserTitle;
  return *pasteDestination_;
}

void FilesFeature::pasteIntoFolder(const std::filesystem::path& folder) {
  pasteDestination().accept(folder, guarded<FileManagerPasteDestination::Result>(
                                        [this](FileManagerPasteDestination::Result result) {
                                          if (!result.folder) {
                                            logger().notice("Paste from Quandrel: the folder was refused ({})",
                                                            {pub(result.diagnostic)});
                                            return;
                                          }
                                          logger().notice("Paste from Quandrel into {}",
                                                          {priv(result.folder->string())});
                                          if (onPasteFolder) onPasteFolder(*result.folder);
                                        }));
}

// --- settings ---

void FilesFeature::allowFiles(const Uuid& peer, bool allowed) {
  if (context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.receiveFiles = allowed; })) {
    context_.runtime.applyRules();
  }
}

void FilesFeature::chooseFiles(const Uuid& peer) {
  if (!itemsChooser) return;
  itemsChooser(guarded<std::vector<std::filesystem::path>>([this, peer](std::vector<std::filesystem::path> items) {
    if (!files_ || !context_.peers.contains(peer)) return;
    std::vector<std::string> sources;
    for (const auto& item : items) {
      if (auto url = fileio::fileUrlOfPath(item.string())) sources.push_back(std::move(*url));
    }
    if (!sources.empty()) files_->advertise(sources, peer, std::nullopt);
  }));
}

void FilesFeature::shareFiles(const Uuid& peer, bool shared) {
  if (context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.sendFiles = shared; })) {
    context_.runtime.applyRules();
  }
}

}  // namespace quandrel
