#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace quandrel::fileio {

// What identifies one state of a file system object: which object it is
// (device, inode) and the marks any change to it leaves (size, modification
// and status-change times). The mode is kept for the caller but is not part
// of the identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  std::uint32_t mode = 0;  // st_mode: type and permission bits

  static FileIdentity of(const struct stat& status) noexcept {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),  static_cast<std::int64_t>(status.st_mtim.tv_sec),
            status.st_mtim.tv_nsec,                     static_cast<std::int64_t>(status.st_ctim.tv_sec),
            status.st_ctim.tv_nsec,                     static_cast<std::uint32_t>(status.st_mode)};
  }

  // The same object (device and inode), whatever happened to it.
  bool sameObject(const FileIdentity& other) const noexcept {
    return device == other.device && inode == other.inode;
  }
  // The same object, untouched: size and both times equal too.
  bool unchanged(const FileIdentity& other) const noexcept {
    return sameObject(other) && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds && changedSeconds == other.changedSeconds &&
           changedNanoseconds == other.changedNanoseconds;
  }

  bool isDirectory() const noexcept { return S_ISDIR(mode); }
  bool isRegularFile() const noexcept { return S_ISREG(mode); }
  bool isSymbolicLink() const noexcept { return S_ISLNK(mode); }
  std::uint16_t permissions() const noexcept { return static_cast<std::uint16_t>(mode & 0777); }

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace quandrel::fileio
