#include "engine/fileio/directory_listing.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quandrel::fileio {

SystemResult<DirectoryListing> DirectoryListing::open(int folder) {
  auto copy = duplicateDescriptor(folder);
  if (!copy) return std::unexpected(copy.error());
  DIR* stream = ::fdopendir(copy->get());
  if (stream == nullptr) return std::unexpected(errno);
  copy->release();  // now owned by the stream
  // The duplicate shares its read position with the caller's descriptor,
  // which an earlier listing may have moved.
  ::rewinddir(stream);
  return DirectoryListing(stream);
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) ::closedir(stream_);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

DirectoryListing::~DirectoryListing() {
  if (stream_ != nullptr) ::closedir(stream_);
}

SystemResult<std::optional<std::string>> DirectoryListing::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream_);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return std::optional<std::string>();
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return std::optional<std::string>(entry->d_name);
  }
}

}  // namespace quandrel::fileio
