#include "engine/fileio/directory_walk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <limits>
#include <mutex>

namespace quandrel::fileio {
namespace {

// Runs `call` until it does not fail with EINTR; returns its last result.
template <typename Call>
auto retryingInterrupts(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// `name` as a NUL-terminated string for the system calls, after the
// component check; the error number when it is no plain name.
SystemResult<std::string> checkedName(std::string_view name) {
  if (int error = componentError(name)) return std::unexpected(error);
  return std::string(name);
}

SystemResult<void> succeedOrErrno(int result) {
  if (result < 0) return std::unexpected(errno);
  return {};
}

SystemResult<FileDescriptor> openAt(int folder, std::string_view name, int flags, mode_t mode = 0) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  int fd = retryingInterrupts([&] { return ::openat(folder, checked->c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return std::unexpected(errno);
  return FileDescriptor(fd);
}

}  // namespace

int componentError(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return EINVAL;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return EINVAL;
  if (name.size() > kMaximumComponentBytes) return ENAMETOOLONG;
  return 0;
}

SystemResult<FileDescriptor> openDirectoryAt(int folder, std::string_view name) {
  auto opened = openAt(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  // Linux reports a link met with O_DIRECTORY as ENOTDIR; callers are told it was a link.
  if (!opened && opened.error() == ENOTDIR) {
    auto status = statAt(folder, name);
    if (status && status->isSymbolicLink()) return std::unexpected(ELOOP);
  }
  return opened;
}

SystemResult<FileDescriptor> openDirectoryPath(int folder, std::span<const std::string> components) {
  for (const auto& component : components) {
    if (int error = componentError(component)) return std::unexpected(error);
  }
  if (components.empty()) return duplicateDescriptor(folder);
  FileDescriptor current;
  int from = folder;
  for (const auto& component : components) {
    auto next = openDirectoryAt(from, component);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
    from = current.get();
  }
  return current;
}

SystemResult<FileDescriptor> openForReadingAt(int folder, std::string_view name) {
  return openAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
}

SystemResult<FileDescriptor> createFileAt(int folder, std::string_view name, mode_t mode) {
  return openAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

SystemResult<void> makeDirectoryAt(int folder, std::string_view name, mode_t mode) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  return succeedOrErrno(::mkdirat(folder, checked->c_str(), mode));
}

SystemResult<void> createLinkAt(int folder, std::string_view name, std::string_view target) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  if (target.empty() || target.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (target.size() > kMaximumLinkTargetBytes) return std::unexpected(ENAMETOOLONG);
  return succeedOrErrno(::symlinkat(std::string(target).c_str(), folder, checked->c_str()));
}

SystemResult<std::string> readLinkAt(int folder, std::string_view name) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  // One byte more than the longest accepted text tells a longer one apart.
  std::array<char, kMaximumLinkTargetBytes + 1> buffer{};
  ssize_t length = ::readlinkat(folder, checked->c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(length) > kMaximumLinkTargetBytes) return std::unexpected(ENAMETOOLONG);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

SystemResult<FileIdentity> statAt(int folder, std::string_view name) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  struct stat status {};
  if (::fstatat(folder, checked->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return FileIdentity::of(status);
}

SystemResult<FileIdentity> statOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(errno);
  return FileIdentity::of(status);
}

namespace {

SystemResult<void> renameWithFlags(int fromFolder, std::string_view from, int toFolder, std::string_view to,
                                   unsigned flags) {
  auto first = checkedName(from);
  if (!first) return std::unexpected(first.error());
  auto second = checkedName(to);
  if (!second) return std::unexpected(second.error());
  return succeedOrErrno(::renameat2(fromFolder, first->c_str(), toFolder, second->c_str(), flags));
}

}  // namespace

SystemResult<void> exchangeAt(int firstFolder, std::string_view first, int secondFolder, std::string_view second) {
  return renameWithFlags(firstFolder, first, secondFolder, second, RENAME_EXCHANGE);
}

SystemResult<void> moveAt(int fromFolder, std::string_view from, int toFolder, std::string_view to) {
  return renameWithFlags(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

SystemResult<void> removeAt(int folder, std::string_view name, bool directory) {
  auto checked = checkedName(name);
  if (!checked) return std::unexpected(checked.error());
  return succeedOrErrno(::unlinkat(folder, checked->c_str(), directory ? AT_REMOVEDIR : 0));
}

SystemResult<void> writeAll(int fd, ByteSpan data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(errno);
    if (put == 0) return std::unexpected(EIO);
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

SystemResult<std::size_t> readSome(int fd, std::span<std::uint8_t> buffer) {
  ssize_t got = retryingInterrupts([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (got < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(got);
}

SystemResult<std::uint64_t> availableBytes(int fd) {
  struct statvfs status {};
  if (retryingInterrupts([&] { return ::fstatvfs(fd, &status); }) != 0) return std::unexpected(errno);
  const std::uint64_t blocks = status.f_bavail;
  const std::uint64_t blockSize = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
  if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * blockSize;
}

mode_t currentUmask() {
  // The kernel reports the mask in /proc without changing it; umask(2) can
  // only read it by setting it, which races with other threads creating files.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
  }
  static std::mutex lock;
  std::lock_guard guard(lock);
  mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

mode_t peerMode(std::uint16_t permissions, mode_t umask) noexcept {
  return static_cast<mode_t>(permissions & 0777) & ~umask;
}

SystemResult<void> applyPeerPermissions(int fd, std::uint16_t permissions) {
  return applyPeerPermissions(fd, permissions, currentUmask());
}

SystemResult<void> applyPeerPermissions(int fd, std::uint16_t permissions, mode_t umask) {
  return succeedOrErrno(::fchmod(fd, peerMode(permissions, umask)));
}

}  // namespace quandrel::fileio
