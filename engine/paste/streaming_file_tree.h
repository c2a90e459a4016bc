#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/transfer_entry.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The offering side's disk work for a pull: walks the offered items straight
// from the disk, never following a link, and hands every folder, regular
// file and symbolic link, and every piece of file content, to callbacks.
// Nothing is copied aside; instead every file's status is compared again
// after it has been read, and a file that changed fails the walk.
//
// Knows nothing of messages or peers. Stateless; callbacks run on the
// calling thread, in walk order.
struct StreamingFileTree {
  using Authorize = std::function<bool()>;
  // Whether an item is to be sent; false skips it (a folder with everything inside).
  using Admit = std::function<bool(const TransferEntry&)>;
  using Entry = std::function<void(const TransferEntry&)>;
  // False: the rest of the file is not wanted (it is not read, and has no `end`).
  using Chunk = std::function<bool(const Uuid& entry, ByteSpan piece, std::uint64_t offset)>;
  using End = std::function<void(const Uuid& entry, const std::string& digest)>;

  static constexpr std::size_t kPieceBytes = 32768;
  static constexpr std::size_t kMaximumDepth = 64;

  // The total size of the regular files below `urls` (file URLs), reading
  // no content and judging no names. `authorize` is asked before and after
  // every item. Throws `Error<FileTransferError>`: `revoked` when refused;
  // `unsafePath` for a URL that is no file URL or has no path, an offered
  // link, a device, pipe or socket, a path over 64 levels, or a folder on
  // the way that cannot be opened without links; `integrity` for a folder
  // replaced while it was opened; `unavailable` when a status or listing
  // cannot be read or the total overflows.
  static std::uint64_t measure(const std::vector<std::string>& urls, const Authorize& authorize);

  // Walks `urls` in order, depth-first, every folder announced before its
  // contents; children in the order the file system lists them.
  // `authorize` is asked before every item, every read of content and every
  // listing entry (false: `Error<FileTransferError>` revoked). `admit` (may
  // be empty: everything is admitted) is asked for every item before
  // `entry`; `chunk` receives each admitted file's content in pieces of at
  // most 32768 bytes in offset order, and `end` its lower-case hexadecimal
  // SHA-256, unless `chunk` answered that the rest is not wanted. Entries carry fresh ids, the path from the offered
  // item's name down, the size of a file when opened, the permission bits (& 0777) of folders and files, and the text
  // of links.
  //
  // Throws `Error<FileTransferError>` unsafePath (a URL that is no file URL
  // or has no path), `FileCopyFailure` for every failure of the disk work
  // (see file_copy_failure.h for the operations), and whatever a callback
  // throws. Every descriptor it opened is closed on every path.
  static void send(const std::vector<std::string>& urls, const Authorize& authorize, const Admit& admit,
                   const Entry& entry, const Chunk& chunk, const End& end);
};

}  // namespace quandrel
