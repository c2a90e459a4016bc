#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform_error.h"

namespace quandrel::platform {

// How a folder came to be shown.
enum class FolderShown {
  // The desktop's file manager answered that it shows it.
  inFileManager,
  // The desktop's default handler for folders was started and took it.
  byDefaultHandler,
};

// Shows one of the program's folders, or one of its files selected in its
// folder, in the desktop's file manager.
//
// Threads: `open` and `reveal` may be called from any thread and return at
// once. `done` runs exactly once: for a service made by
// Platform::createFolderOpener, on the queue it was made for and never
// inline; a backend's own completion may come on any thread of its own.
// A failure means nothing showed the folder: the caller tells the person
// where it is, so they can open it themselves.
//
// Paths go to the file manager as one argument or one URI each, never
// through a shell.
class FolderOpener {
public:
  using Completion = std::function<void(const std::expected<FolderShown, PlatformError>& outcome)>;

  virtual ~FolderOpener() = default;

  // Shows `folder`, which must be an absolute path to an existing directory
  // (not a link) of the current user (`folderRefusal`).
  virtual void open(const std::filesystem::path& folder, Completion done) = 0;
  // Shows the folder of `item` with `item` selected, where the file manager
  // can select; `item` must be an absolute path to something that exists and
  // is not a link (`itemRefusal`). A default handler shows its folder only.
  virtual void reveal(const std::filesystem::path& item, Completion done) = 0;
};

// Why `folder` may not be opened, empty when it may: not an absolute path,
// cannot be read, a symbolic link, not a directory, or another user's.
std::string folderRefusal(const std::filesystem::path& folder);
// Why `item` may not be revealed, empty when it may: not an absolute path,
// cannot be read, or a symbolic link.
std::string itemRefusal(const std::filesystem::path& item);

}  // namespace quandrel::platform
