#include "engine/paste/paste_destination_resolver.h"

namespace quandrel {

RemoteFilePasteboard::Destination pasteboardDestination(const FileManagerPasteDestination::Result& result) {
  RemoteFilePasteboard::Destination destination;
  if (result.folder) destination.folder = result.folder->string();
  destination.isEditing = result.isEditing || result.declined;
  destination.diagnostic = result.diagnostic;
  return destination;
}

RemoteFilePasteboard::DestinationResolver pasteDestinationResolver(
    std::shared_ptr<FileManagerPasteDestination> destination) {
  return [destination = std::move(destination)](const platform::PasteShortcut::Target& window) {
    return pasteboardDestination(destination->resolveNow({.processId = window.pid, .windowId = window.window}));
  };
}

}  // namespace quandrel
