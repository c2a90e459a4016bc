#pragma once

// Directory-relative file work that never follows a symbolic link. Every
// operation names its item as a folder descriptor plus one path component;
// folders deeper down are reached one component at a time with
// O_NOFOLLOW | O_DIRECTORY, so a link anywhere on the way, planted before or
// during the work, makes the operation fail instead of leading elsewhere.
// Links are created and read as text, never resolved.
//
// Every function returns the error number of the failing call. A component
// that is not one plain name fails before any call: EINVAL when it is empty,
// ".", "..", or holds "/" or a NUL byte, ENAMETOOLONG when it is longer than
// 255 bytes. EINTR is retried wherever a call can report it. Thread-safe as
// far as the system calls are; nothing here keeps state.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/fileio/file_identity.h"
#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"

namespace quandrel::fileio {

inline constexpr std::size_t kMaximumComponentBytes = 255;
inline constexpr std::size_t kMaximumLinkTargetBytes = 4096;

// 0 when `name` is one plain path component, else the error number the
// operations below fail with for it (EINVAL or ENAMETOOLONG).
int componentError(std::string_view name) noexcept;

// Opens the folder `name` in `folder` for reading (O_RDONLY | O_DIRECTORY |
// O_NOFOLLOW | O_CLOEXEC). ELOOP when `name` is a link, ENOTDIR when it is
// something else than a folder.
SystemResult<FileDescriptor> openDirectoryAt(int folder, std::string_view name);

// Opens the folder reached from `folder` through `components`, one at a time
// with `openDirectoryAt`; no components gives a duplicate of `folder`. Every
// intermediate descriptor is closed before it returns.
SystemResult<FileDescriptor> openDirectoryPath(int folder, std::span<const std::string> components);

// Opens an existing item `name` in `folder` for reading, without following a
// link and without blocking on a FIFO (O_RDONLY | O_NONBLOCK | O_NOFOLLOW |
// O_CLOEXEC). The caller checks the kind with `statOf`.
SystemResult<FileDescriptor> openForReadingAt(int folder, std::string_view name);

// Creates the new regular file `name` in `folder` for writing with `mode`
// (O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC): EEXIST when any
// item, a link included, has that name already.
SystemResult<FileDescriptor> createFileAt(int folder, std::string_view name, mode_t mode);

// Creates the folder `name` in `folder` with `mode` (reduced by the umask).
SystemResult<void> makeDirectoryAt(int folder, std::string_view name, mode_t mode);

// Creates the link `name` in `folder` holding exactly `target`, which is
// never resolved. EINVAL for a target that is empty or holds a NUL byte,
// ENAMETOOLONG for one over 4096 bytes.
SystemResult<void> createLinkAt(int folder, std::string_view name, std::string_view target);

// The text of the link `name` in `folder`. ENAMETOOLONG when it is longer
// than 4096 bytes, EINVAL when `name` is not a link.
SystemResult<std::string> readLinkAt(int folder, std::string_view name);

// The status of `name` in `folder`, of a link itself rather than its target.
SystemResult<FileIdentity> statAt(int folder, std::string_view name);
// The status of an open descriptor.
SystemResult<FileIdentity> statOf(int fd);

// Swaps the items `first` in `firstFolder` and `second` in `secondFolder`
// atomically; both must exist. Neither is followed if it is a link.
SystemResult<void> exchangeAt(int firstFolder, std::string_view first, int secondFolder, std::string_view second);

// Renames `from` in `fromFolder` to `to` in `toFolder`, failing with EEXIST
// instead of replacing an existing item, and with EXDEV across file systems.
SystemResult<void> moveAt(int fromFolder, std::string_view from, int toFolder, std::string_view to);

// Removes the item `name` from `folder`: a link or file, or with
// `directory` an empty folder.
SystemResult<void> removeAt(int folder, std::string_view name, bool directory);

// Writes all of `data` to `fd`, repeating partial and interrupted writes. A
// write that stores nothing fails with EIO.
SystemResult<void> writeAll(int fd, ByteSpan data);

// Reads at most `buffer.size()` bytes from `fd`, retrying interrupted reads;
// 0 at the end of the file.
SystemResult<std::size_t> readSome(int fd, std::span<std::uint8_t> buffer);

// The bytes the calling user may still write on the file system of `fd`
// (available blocks times fragment size, saturated at the largest value).
SystemResult<std::uint64_t> availableBytes(int fd);

// The process's file mode creation mask, read without changing it.
mode_t currentUmask();

// The permission bits received from a peer as they are applied here: only
// the 0777 bits, reduced by the umask as for an item created locally.
mode_t peerMode(std::uint16_t permissions, mode_t umask) noexcept;

// Sets the permission bits of the open item `fd` to `peerMode(permissions, currentUmask())`.
SystemResult<void> applyPeerPermissions(int fd, std::uint16_t permissions);
// The same with a mask the caller read once (`currentUmask` reads /proc):
// for work that applies permissions to many items.
SystemResult<void> applyPeerPermissions(int fd, std::uint16_t permissions, mode_t umask);

}  // namespace quandrel::fileio
