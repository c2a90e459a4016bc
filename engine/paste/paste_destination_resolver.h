#pragma once

#include <memory>

#include "engine/paste/file_manager_paste_destination.h"
#include "engine/paste/remote_file_pasteboard.h"

namespace quandrel {

// The destination resolver of a RemoteFilePasteboard, served by
// `destination` (FileManagerPasteDestination::resolveNow): it runs on the
// pasteboard's destination queue and blocks there while the file manager
// answers or the person picks a folder. The window's process and identifier
// go to the file manager; its class never names a folder.
//
// A resolution the person declined (the chooser closed) reads as one that
// needs no message, as editing does: the pasteboard then says nothing.
RemoteFilePasteboard::DestinationResolver pasteDestinationResolver(
    std::shared_ptr<FileManagerPasteDestination> destination);

// The pasteboard's form of a result.
RemoteFilePasteboard::Destination pasteboardDestination(const FileManagerPasteDestination::Result& result);

}  // namespace quandrel
