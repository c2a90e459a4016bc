#include "engine/paste/paste_destination_resolver.h"

#include <utility>

namespace quandrel {

RemoteFilePasteboard::Destination pasteboardDestination(const FileManagerPasteDestination::Result& result) {
  RemoteFilePasteboard::Destination destination;
  if (result.folder) destination.folder = result.folder->string();
  destination.isEditing = result.isEditing;
  destination.declined = result.declined;
  destination.diagnostic = result.diagnostic;
  destination.chosen = result.folder && result.diagnostic == FileManagerPasteDestination::kChosenDiagnostic;
  return destination;
}

RemoteFilePasteboard::DestinationResolver pasteDestinationResolver(
    std::weak_ptr<FileManagerPasteDestination> destination) {
  return [destination = std::move(destination)](const platform::PasteShortcut::Target& window,
                                                std::function<void(RemoteFilePasteboard::Destination)> done) {
    auto resolver = destination.lock();
    if (!resolver) {
      done(pasteboardDestination({.declined = true, .diagnostic = "stopped"}));
      return;
    }
    resolver->resolve(
        {.processId = window.pid,
         .windowId = window.window,
         .objectPath = window.objectPath,
         .busName = window.busName},
        [done = std::move(done)](FileManagerPasteDestination::Result result) { done(pasteboardDestination(result)); });
  };
}

}  // namespace quandrel
