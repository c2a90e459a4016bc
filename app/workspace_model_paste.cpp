// The paste destination: the file manager's folder, the chooser's fall-back
// and the desktop action's folder.

#include "app/workspace_model.h"

namespace quandrel {

FileManagerPasteDestination& WorkspaceModel::pasteDestination() {
  if (pasteDestination_) return *pasteDestination_;
  std::shared_ptr<platform::FileManagerBridge> bridge;
  if (auto made = environment_.platform.createFileManagerBridge()) {
    bridge = std::move(*made);
  } else {
    logger_.notice("No file manager bridge ({}); pastes ask for their folder", {pub(made.error().reason)});
  }
  pasteDestinationQueue_ =
      environment_.makeQueue(std::string(FileManagerPasteDestination::kQueueLabel), QueuePriority::userInteractive);
  pasteDestination_ = FileManagerPasteDestination::make(std::move(bridge), folderChooser,
                                                        pasteDestinationQueue_->queue(), environment_.mainQueue);
  return *pasteDestination_;
}

void WorkspaceModel::pasteIntoFolder(const std::filesystem::path& folder) {
  pasteDestination().accept(folder, [weak = weak_from_this()](FileManagerPasteDestination::Result result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result.folder) {
      self->logger_.notice("Paste from Quandrel: the folder was refused ({})", {pub(result.diagnostic)});
      return;
    }
    self->logger_.notice("Paste from Quandrel into {}", {priv(result.folder->string())});
    if (self->onPasteFolder) self->onPasteFolder(*result.folder);
  });
}

}  // namespace quandrel
