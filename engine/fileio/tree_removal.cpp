#include "engine/fileio/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/fileio/directory_listing.h"
#include "engine/fileio/directory_walk.h"

namespace quandrel::fileio {
namespace {

// Opens the folder `name` so that its entries can be removed, making it 0700
// first when its mode would refuse that. A folder without read permission is
// reached through an O_PATH descriptor and changed by its /proc name, which
// names that very object, so no link is followed on the way.
SystemResult<FileDescriptor> openForEmptying(int folder, std::string_view name) {
  auto opened = openDirectoryAt(folder, name);
  if (!opened && opened.error() == EACCES) {
    auto path = std::string(name);
    FileDescriptor handle(::openat(folder, path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) return std::unexpected(errno);
    std::string procName = "/proc/self/fd/" + std::to_string(handle.get());
    if (::chmod(procName.c_str(), 0700) != 0) return std::unexpected(errno);
    opened = openDirectoryAt(folder, name);
  }
  if (!opened) return opened;
  auto status = statOf(opened->get());
  if (!status) return std::unexpected(status.error());
  if ((status->mode & 0700) != 0700 && ::fchmod(opened->get(), 0700) != 0) return std::unexpected(errno);
  return opened;
}

bool removeChecked(int folder, std::string_view name, const FileIdentity& expected, int depthLeft);

// Removes everything in the open folder `fd`; true when it is empty.
bool emptyFolder(int fd, int depthLeft) {
  auto listing = DirectoryListing::open(fd);
  if (!listing) return false;
  // Names are collected first: removing while reading a listing may skip entries.
  std::vector<std::string> names;
  for (;;) {
    auto next = listing->next();
    if (!next) return false;
    if (!*next) break;
    names.push_back(std::move(**next));
  }
  bool empty = true;
  for (const auto& child : names) {
    auto status = statAt(fd, child);
    if (!status) {
      if (status.error() != ENOENT) empty = false;
      continue;
    }
    empty = removeChecked(fd, child, *status, depthLeft) && empty;
  }
  return empty;
}

bool removeChecked(int folder, std::string_view name, const FileIdentity& expected, int depthLeft) {
  if (depthLeft <= 0) return false;
  auto status = statAt(folder, name);
  if (!status || !status->sameObject(expected)) return false;
  if (!status->isDirectory()) return removeAt(folder, name, false).has_value();
  auto opened = openForEmptying(folder, name);
  if (!opened) return false;
  auto openedStatus = statOf(opened->get());
  if (!openedStatus || !openedStatus->sameObject(expected)) return false;
  if (!emptyFolder(opened->get(), depthLeft - 1)) return false;
  auto again = statAt(folder, name);
  if (!again || !again->sameObject(*openedStatus)) return false;
  return removeAt(folder, name, true).has_value();
}

}  // namespace

bool removeTree(int folder, std::string_view name, std::optional<FileIdentity> expected, int maxDepth) {
  if (componentError(name) != 0) return false;
  if (!expected) {
    auto status = statAt(folder, name);
    if (!status) return false;
    expected = *status;
  }
  return removeChecked(folder, name, *expected, maxDepth);
}

}  // namespace quandrel::fileio
