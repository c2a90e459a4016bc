#pragma once

#include <dirent.h>

#include <optional>
#include <string>

#include "runtime/file_descriptor.h"

namespace quandrel::fileio {

// Reads the names in one open folder, in the order the file system returns
// them, without "." and "..". Reads through its own duplicate of the
// descriptor, so the caller's descriptor stays open and usable. Move-only;
// one thread at a time.
class DirectoryListing {
public:
  // Starts a listing of the open folder `folder` (dup, then fdopendir).
  static SystemResult<DirectoryListing> open(int folder);

  DirectoryListing(DirectoryListing&& other) noexcept;
  DirectoryListing& operator=(DirectoryListing&& other) noexcept;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  ~DirectoryListing();

  // The next name; nothing at the end of the listing; the error number when
  // reading the folder failed.
  SystemResult<std::optional<std::string>> next();

private:
  explicit DirectoryListing(DIR* stream) noexcept : stream_(stream) {}
  DIR* stream_ = nullptr;
};

}  // namespace quandrel::fileio
