#pragma once

#include <memory>

#include "engine/paste/file_manager_paste_destination.h"
#include "engine/paste/remote_file_pasteboard.h"

namespace quandrel {

// The destination resolver of a RemoteFilePasteboard, served by
// `destination` (FileManagerPasteDestination::resolve): called on the main
// queue, it asks about the pressed window's process and identifier (its
// class never names a folder) and completes there. `destination` is held
// weakly: once it is gone the resolution completes as declined.
RemoteFilePasteboard::DestinationResolver pasteDestinationResolver(
    std::weak_ptr<FileManagerPasteDestination> destination);

// The pasteboard's form of a result. A resolution the person declined (the
// chooser closed) needs no message; a folder the person picked in the
// chooser stands although the focus went to the chooser and back.
RemoteFilePasteboard::Destination pasteboardDestination(const FileManagerPasteDestination::Result& result);

}  // namespace quandrel
