#pragma once

#include <filesystem>
#include <string>

#include "platform/folder_opener.h"

namespace quandrel::platform {

// Opens a folder with the desktop's default handler: runs `program` (found
// on PATH, "xdg-open" in the program) with the folder as its one argument,
// through posix_spawn, so no shell ever sees the path. The folder is checked
// first: an absolute path whose last part is a directory, not a link, owned
// by this process's user. The child is reaped by a detached waiter; `open`
// returns once it has started.
class FolderOpenerXdg final : public FolderOpener {
public:
  static constexpr const char* kProgram = "xdg-open";

  explicit FolderOpenerXdg(std::string program = kProgram) : program_(std::move(program)) {}

  std::expected<void, PlatformError> open(const std::filesystem::path& folder) override;

private:
  std::string program_;
};

}  // namespace quandrel::platform
