// Files in the workspace: the file lane's coordinator with its on-demand
// paste engine, the monitor of files copied on this device (offered to the
// peers that may pull them), the placeholder of a peer's offer on the
// pasteboard and the pastes it starts, and the reports of the progress
// panels.

#include <chrono>

#include "app/platform_service_or_none.h"
#include "app/workspace_model.h"
#include "engine/fileio/file_url.h"
#include "engine/files/demand_paste_engine.h"
#include "engine/paste/paste_destination_resolver.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

PeerTransport::Services WorkspaceModel::laneServices() {
  return PeerTransport::Services{.network = environment_.network,
                                 .mainQueue = environment_.mainQueue,
                                 .makeQueue = environment_.makeQueue,
                                 .recorder = environment_.recorder,
                                 .discovery = platform::serviceDiscoveryFactory(environment_.platform),
                                 .pathObserver = environment_.pathObserver};
}

void WorkspaceModel::buildFileTransfer() {
  FileTransferCoordinator::Options options;
  options.root = environment_.stateDirectory / kTransfersFolder;
  options.listenPort = environment_.ports.file;
  options.pasteOnly = true;
  try {
    files_ = FileTransferCoordinator::make(
        identity_, options,
        FileTransferCoordinator::Services{
            .lane = laneServices(),
            .makePasteEngine =
                demandPasteEngineFactory(environment_.makeQueue, environment_.mainQueue, environment_.recorder),
        });
  } catch (const std::exception& error) {
    logger_.error("File transfer unavailable: {}", {pub(error.what())});
    return;
  }
  files_->onConnected = weakly(&WorkspaceModel::fileConnected);
  files_->onDisconnected = weakly(&WorkspaceModel::fileDisconnected);
  files_->onStatus = weakly(&WorkspaceModel::fileStatusChanged);
  files_->onProgress = weakly(&WorkspaceModel::fileProgress);
  files_->onReady = weakly(&WorkspaceModel::pushedFilesReady);
  files_->onClipboardSelection = weakly(&WorkspaceModel::peerFileOffer);
  files_->onPasted = weakly(&WorkspaceModel::filesPasted);
  buildFileClipboard();
}

// Both sides of the file clipboard need the desktop's pasteboard.
void WorkspaceModel::buildFileClipboard() {
  if (!pasteboardAccess_ || !pasteboardObserver_) return;
  fileClipboard_ = FileClipboardMonitor::make(environment_.makeQueue, environment_.mainQueue, *pasteboardAccess_,
                                              *pasteboardObserver_);
  fileClipboard_->onSelection = weakly(&WorkspaceModel::filesCopied);
  fileClipboard_->onCleared = weakly(&WorkspaceModel::copiedFilesGone);
  fileClipboard_->onTooManyFiles = [weak = weak_from_this()](std::size_t) {
    if (auto self = weak.lock()) self->copiedFilesGone();
  };
  pasteShortcut_ = serviceOrNone(environment_.platform.createPasteShortcut(environment_.mainQueue), "paste-shortcut",
                                 logger_);
  remoteFilePasteboard_ = RemoteFilePasteboard::make(
      environment_.mainQueue, RemoteFilePasteboard::Services{.access = *pasteboardAccess_,
                                                             .observer = *pasteboardObserver_,
                                                             .shortcut = pasteShortcut_.get()});
  // The destination is made on first use, after the shell has given its chooser.
  remoteFilePasteboard_->destinationResolver = [weak = weak_from_this()](
                                                   const platform::PasteShortcut::Target& window,
                                                   std::function<void(RemoteFilePasteboard::Destination)> done) {
    auto self = weak.lock();
    auto destination = self ? self->pasteDestination().weak_from_this() : std::weak_ptr<FileManagerPasteDestination>();
    pasteDestinationResolver(std::move(destination))(window, std::move(done));
  };
  remoteFilePasteboard_->onPaste = weakly(&WorkspaceModel::pasteOffer);
  remoteFilePasteboard_->onError = weakly(&WorkspaceModel::pasteFailed);
  onPasteFolder = weakly(&WorkspaceModel::pasteFromDesktopAction);
  remoteFilePasteboard_->onDiagnostic = [weak = weak_from_this()](const std::string& diagnostic) {
    if (auto self = weak.lock()) self->logger_.notice("Paste destination {}", {pub(diagnostic)});
  };
}

void WorkspaceModel::fileConnected(const Uuid& peer) {
  logger_.notice("File channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.fileConnected.insert(peer);
    s.fileStatus = localizedText(kFilesReady);
  });
}

void WorkspaceModel::fileDisconnected(const Uuid& peer) {
  logger_.notice("File channel closed peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.fileConnected.erase(peer);
    if (s.fileConnected.empty()) s.fileStatus = localizedText(kFilesReconnecting);
  });
}

void WorkspaceModel::fileStatusChanged(const std::string& text) {
  change([&](WorkspaceState& s) { s.fileStatus = text; });
}

// One turn later on the main queue, even when the report arrived there, so a
// panel never changes inside the engine's own report.
void WorkspaceModel::fileProgress(const FileTransferProgress& progress) {
  environment_.mainQueue.async([weak = weak_from_this(), progress] {
    auto self = weak.lock();
    if (!self || !self->onFileProgress) return;
    std::string name(kUnknownPeerName);
    for (const auto& peer : self->state_.peers) {
      if (peer.id() == progress.peer) {
        name = peer.name();
        break;
      }
    }
    self->onFileProgress(progress, name);
  });
}

void WorkspaceModel::resolveFileConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) {
  if (files_) files_->resolveConflict(transfer, peer, choice);
}

void WorkspaceModel::cancelFileTransfer(const Uuid& transfer, const Uuid& peer) {
  if (files_) files_->cancelTransfer(transfer, peer);
}

void WorkspaceModel::pushedFilesReady(const Uuid&, const std::vector<std::filesystem::path>&) {
  // The pasteboard now holds the received files: not a copy made here.
  if (fileClipboard_) fileClipboard_->suppressCurrentChange();
  change([](WorkspaceState& s) { s.fileStatus = localizedText(kPushedFilesReady); });
}

void WorkspaceModel::peerFileOffer(const Uuid& peer, const std::optional<Uuid>& offer,
                                   const std::optional<ClipboardSourceRevision>& revision) {
  logger_.notice(offer ? "Files offered peer={}" : "Files withdrawn peer={}", {pub(peer.toString())});
  if (remoteFilePasteboard_) remoteFilePasteboard_->offer(peer, offer, revision);
}

void WorkspaceModel::filesPasted(const Uuid& peer, const std::vector<std::string>& items) {
  logger_.notice("Files pasted peer={} items={}", {pub(peer.toString()), pub(std::to_string(items.size()))});
  change([](WorkspaceState& s) { s.fileStatus = localizedText(kCopyComplete); });
}

void WorkspaceModel::pasteOffer(const Uuid& peer, const Uuid& offer, const std::string& folder) {
  if (!files_) return;
  const auto url = fileio::fileUrlOfPath(folder);
  if (!url) return pasteFailed(localizedText(RemoteFilePasteboard::kNoFolderText));
  files_->paste(peer, offer, *url);
}

void WorkspaceModel::pasteFailed(const std::string& text) {
  environment_.mainQueue.async([weak = weak_from_this(), text] {
    if (auto self = weak.lock(); self && self->onPasteError) self->onPasteError(text);
  });
}

void WorkspaceModel::pasteFromDesktopAction(const std::filesystem::path& folder) {
  if (!remoteFilePasteboard_) return;
  if (auto refusal = remoteFilePasteboard_->pasteFromDesktopAction({folder.string()})) pasteFailed(*refusal);
}

// Offered to every connected peer that may pull files from here, in the
// peers' order; a peer whose lane is down gets no offer of this selection.
void WorkspaceModel::filesCopied(const std::vector<std::string>& urls, const ClipboardSourceRevision& revision) {
  if (!files_) return;
  for (const auto& peer : state_.peers) {
    if (!state_.fileConnected.contains(peer.id()) || !preferences_.preferences(peer.id()).sendsFiles()) continue;
    files_->advertise(urls, peer.id(), revision);
  }
}

void WorkspaceModel::copiedFilesGone() {
  if (!files_) return;
  for (const auto& peer : state_.peers) files_->advertise({}, peer.id(), std::nullopt);
}

// Every push grants again: a stopped coordinator forgets its grants.
void WorkspaceModel::applyFilePolicy(const Uuid& peer, const WorkspaceRuntimePolicy& policy) {
  if (!files_) return;
  files_->allow(peer, policy.receiveFiles);
  files_->allowSending(peer, policy.sendFiles);
}

// The monitor watches while any peer may pull files from here.
void WorkspaceModel::applyFileClipboard(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies) {
  if (!fileClipboard_) return;
  bool anySending = false;
  for (const auto& [peer, policy] : policies) anySending |= policy.sendFiles;
  fileClipboard_->setEnabled(anySending);
}

}  // namespace quandrel
