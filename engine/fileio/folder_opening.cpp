#include "engine/fileio/folder_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/file_transfer_error.h"
#include "engine/fileio/directory_walk.h"
#include "runtime/error.h"

namespace quandrel::fileio {
namespace {

constexpr std::array<std::string_view, 3> kPrivateAliases = {"var", "tmp", "etc"};
constexpr std::string_view kPrivateFolder = "private";

[[noreturn]] void failComponent(const FolderFailure& failure, int error) {
  if (failure) failure(error);
  fail(FileTransferError::unsafePath);
}

bool isPrivateAlias(std::string_view name) {
  for (auto alias : kPrivateAliases) {
    if (name == alias) return true;
  }
  return false;
}

// True when the top-level `name` in `root` is the system's link into the
// folder "private"; false when it is no link at all. Throws `unsafePath` for
// any other link.
bool isPrivateLink(int root, const std::string& name, uid_t linkOwner) {
  struct stat status {};
  if (::fstatat(root, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode)) return false;
  if (status.st_uid != linkOwner) fail(FileTransferError::unsafePath);
  auto text = readLinkAt(root, name);
  if (!text || *text != std::string(kPrivateFolder) + "/" + name) fail(FileTransferError::unsafePath);
  return true;
}

}  // namespace

FileDescriptor openFolderBelow(int root, std::span<const std::string> components, const FolderFailure& failure,
                               uid_t linkOwner) {
  std::vector<std::string> path(components.begin(), components.end());
  if (!path.empty() && isPrivateAlias(path.front()) && isPrivateLink(root, path.front(), linkOwner)) {
    path.insert(path.begin(), std::string(kPrivateFolder));
  }
  auto start = duplicateDescriptor(root);
  if (!start) fail(FileTransferError::unavailable);
  FileDescriptor current = std::move(*start);
  for (const auto& component : path) {
    auto next = openDirectoryAt(current.get(), component);
    current.reset();
    if (!next) failComponent(failure, next.error());
    current = std::move(*next);
  }
  return current;
}

std::optional<std::vector<std::string>> absoluteComponents(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::vector<std::string> pieces;
  for (const auto& piece : path) {
    if (!piece.empty() && piece != "/") pieces.push_back(piece.string());
  }
  return pieces;
}

FileDescriptor openFolderByPath(std::span<const std::string> components, const FolderFailure& failure) {
  FileDescriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) fail(FileTransferError::unavailable);
  return openFolderBelow(root.get(), components, failure, 0);
}

}  // namespace quandrel::fileio
