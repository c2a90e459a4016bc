#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace_feature.h"
#include "app/workspace_pasteboard.h"
#include "engine/files/file_clipboard_monitor.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/paste/file_manager_paste_destination.h"
#include "engine/paste/remote_file_pasteboard.h"
#include "platform/file_manager_bridge.h"
#include "platform/folder_chooser.h"
#include "platform/paste_shortcut.h"
#include "runtime/engine_queue.h"

namespace quandrel {

// Files in the workspace: the file lane's coordinator with its on-demand
// paste engine, the monitor of files copied on this device (offered to the
// peers that may pull them), the placeholder of a peer's offer on the
// pasteboard and the pastes it starts, the paste destination (the file
// manager's folder, the chooser's fall-back, the desktop action's folder),
// the reports of the progress panels, and the per-peer file settings.
class FilesFeature final : public WorkspaceFeature {
public:
  // The folder of push transfers in the state directory.
  static constexpr std::string_view kTransfersFolder = "Transfers";

  struct Services {
    PeerTransport::Services lane;
    EngineQueueFactory makeQueue;
    // None without a desktop pasteboard: copied files are neither offered
    // nor pasted.
    std::shared_ptr<WorkspacePasteboard> pasteboard;
    // None: Ctrl+V in a file manager starts no paste.
    std::unique_ptr<platform::PasteShortcut> pasteShortcut;
    // Made on the first paste (the file manager's D-Bus may not be up
    // before); none from it: pastes ask for their folder.
    std::function<platform::Created<platform::FileManagerBridge>()> makeFileManagerBridge;
  };

  FilesFeature(WorkspaceContext& context, const std::filesystem::path& stateDirectory, std::uint16_t port,
               Services services);

  // A transfer's progress for its panel with the peer's name (none for a
  // peer that is not paired), on the main queue one turn after the engine's
  // report.
  std::function<void(const FileTransferProgress& progress, const std::optional<std::string>& peerName)> onFileProgress;
  // A paste of a peer's files that could not start, as the text to show; main queue.
  std::function<void(FileTransferText text)> onPasteError;
  // The panel's answers: the person's choice about existing items, and cancel.
  void resolveFileConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice);
  void cancelFileTransfer(const Uuid& transfer, const Uuid& peer);

  // Where a paste of a peer's files goes: asked of the file manager, else of
  // the person through `folderChooser`; made on first use.
  FileManagerPasteDestination& pasteDestination();
  // The chooser the destination falls back on, and its title in the
  // interface language; set by the shell before the first paste (none: a
  // file manager that cannot say ends the paste).
  std::shared_ptr<platform::FolderChooser> folderChooser;
  std::function<std::string()> folderChooserTitle;
  // The folder the desktop action "Paste from Quandrel" named in a later
  // start (another process's text). Once it opens from "/" without following
  // a link, as a directory, `onPasteFolder` receives it on the main queue;
  // otherwise it is dropped. Logged either way.
  void pasteIntoFolder(const std::filesystem::path& folder);
  // Where the desktop action's checked folders go: the peer's current offer
  // is pulled there (see pasteFromDesktopAction).
  std::function<void(const std::filesystem::path& folder)> onPasteFolder;
  // The desktop action's folder, already opened without following a link:
  // pulls the peer's current offer there, or shows why it cannot.
  void pasteFromDesktopAction(const std::filesystem::path& folder);

  // Asks the person for files and folders to offer; `chosen` gets the
  // absolute paths picked, empty when the chooser was closed. Set by the
  // shell (none: "Copy Files…" offers nothing).
  using ItemsChosen = std::function<void(std::vector<std::filesystem::path> items)>;
  std::function<void(ItemsChosen chosen)> itemsChooser;
  // "Copy Files…": the items the person picks are offered to the peer by
  // name; its paste pulls them. A closed chooser, an empty choice or a peer
  // forgotten meanwhile offers nothing.
  void chooseFiles(const Uuid& peer);

  // The per-peer settings (save first, then apply).
  void allowFiles(const Uuid& peer, bool allowed);
  void shareFiles(const Uuid& peer, bool shared);

  void runtimeStarted() override;
  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void terminating() override;
  void peersChanged(const std::vector<TrustedPeer>& peers) override;
  void connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) override;

private:
  void buildFileClipboard(Services& services);
  void connected(const Uuid& peer);
  bool sharesAny(const PeerSet& peers) const;
  void disconnected(const Uuid& peer);
  void statusChanged(const UserText<FileTransferText>& status);
  void progressed(const FileTransferProgress& progress);
  void pushedFilesReady(const Uuid& peer, const std::vector<std::filesystem::path>& items);
  void peerFileOffer(const Uuid& peer, const std::optional<Uuid>& offer,
                     const std::optional<ClipboardSourceRevision>& revision);
  void filesPasted(const Uuid& peer, const std::vector<std::string>& items);
  void pasteOffer(const Uuid& peer, const Uuid& offer, const std::string& folder);
  void pasteFailed(FileTransferText text);
  void filesCopied(const std::vector<std::string>& urls, const ClipboardSourceRevision& revision, bool cut);
  void copiedFilesGone();

  EngineQueueFactory makeQueue_;
  std::function<platform::Created<platform::FileManagerBridge>()> makeFileManagerBridge_;
  std::shared_ptr<WorkspacePasteboard> pasteboard_;
  // None when the transfer folder cannot be used.
  std::shared_ptr<FileTransferCoordinator> files_;
  // The file clipboard: none without a pasteboard.
  std::shared_ptr<FileClipboardMonitor> fileClipboard_;
  std::unique_ptr<platform::PasteShortcut> pasteShortcut_;
  std::shared_ptr<RemoteFilePasteboard> remoteFilePasteboard_;
  // Paste destination: its queue, then the destination, made on first use.
  std::unique_ptr<EngineQueue> pasteDestinationQueue_;
  std::shared_ptr<FileManagerPasteDestination> pasteDestination_;
  // The status line of the paste that just completed (how many of its items
  // arrived): its last progress event comes just before its completion.
  std::optional<UserText<FileTransferText>> completedStatus_;
};

}  // namespace quandrel
