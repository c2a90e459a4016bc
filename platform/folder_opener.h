#pragma once

#include <expected>
#include <filesystem>

#include "platform/platform_error.h"

namespace quandrel::platform {

// Shows one of the program's own folders in the desktop's default file
// manager.
//
// Threads: `open` may be called from any thread; it starts the viewer and
// returns without waiting for it, and has no callbacks.
class FolderOpener {
public:
  virtual ~FolderOpener() = default;

  // Opens `folder`, which must be an absolute path to an existing directory
  // (not a link) that belongs to the current user; anything else is refused
  // with `failed` before any program starts. The path goes to the viewer as
  // one argument, never through a shell.
  virtual std::expected<void, PlatformError> open(const std::filesystem::path& folder) = 0;
};

}  // namespace quandrel::platform
