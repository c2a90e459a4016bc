#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "runtime/bytes.h"
#include "runtime/error.h"

namespace quandrel {

enum class FileError { notFound, isLink, notRegular, tooLarge, ioFailure };

// What one fstat said about a file that was read.
struct FileFacts {
  std::uint64_t size = 0;
  unsigned mode = 0;   // permission bits (st_mode & 07777)
  unsigned owner = 0;  // uid
};

// Replaces `file` with exactly `data`, or leaves it as it was: the bytes go to
// a new temp file in the same folder (created O_CREAT|O_EXCL|O_NOFOLLOW, mode
// 0600), are written completely, fsynced, renamed over `file`, and the folder
// is fsynced. A symbolic link at `file` is itself replaced, never followed.
// The temp file is removed on any failure. Throws Error<FileError>(ioFailure).
void writeFileAtomically(const std::filesystem::path& file, ByteSpan data);

// Reads a whole regular file of at most `maximumBytes`, without following a
// link and without blocking on a FIFO. Throws Error<FileError>: notFound,
// isLink, notRegular, tooLarge (decided by fstat before reading, and again if
// the file grows while being read) or ioFailure. Fills `facts` from the fstat.
Bytes readFileBounded(const std::filesystem::path& file, std::size_t maximumBytes, FileFacts* facts = nullptr);

// Makes `folder` exist as a real directory. Every directory it creates, the
// folder and each missing parent, gets mode 0700 whatever the umask; existing
// ones keep their modes. A failure can leave some of the created parents
// behind (each 0700). Throws
// Error<FileError>: isLink when `folder` is a symbolic link, notRegular when it
// is something other than a directory, ioFailure when it cannot be made.
void ensurePrivateDirectory(const std::filesystem::path& folder);

}  // namespace quandrel
