#pragma once

#include <variant>

#include "engine/paste/file_transfer_text.h"
#include "runtime/user_text.h"

namespace quandrel {

// The texts of files and paste.

// The files feature's own status lines.
enum class FilesStatus {
  // Before the runtime starts.
  stopped,
  // A peer's file lane came up.
  ready,
  // File lanes are up, but files go neither way with any computer they
  // lead to.
  nothingShared,
  // The last file lane closed.
  reconnecting,
  // A peer's pushed files are on this device's clipboard.
  pushedFilesReady,
};

// The file lane's status line: the feature's own, or the file engines'
// report with its values.
using FilesStatusLine = std::variant<FilesStatus, UserText<FileTransferText>>;

}  // namespace quandrel
