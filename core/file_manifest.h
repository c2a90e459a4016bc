#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_transfer_error.h"
#include "core/transfer_entry.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The list of every directory, file and symbolic link a file copy creates on
// the receiving side. A manifest is a plain value: it is judged safe to act on
// only by an explicit `validate`, which senders run before offering it and
// receivers run before acting on it.
//
// Versions: 1 plain, 2 holds symbolic links, 3 streamed (a file's digest may
// follow its content instead of being listed).
struct FileManifest {
  static constexpr std::int64_t maximumEntries = 100000;
  // The largest signed 64-bit value: no byte limit.
  static constexpr std::uint64_t maximumBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  static constexpr std::size_t maximumComponents = 64;
  static constexpr std::size_t maximumComponentBytes = 255;
  static constexpr std::size_t maximumPathBytes = 1024;
  static constexpr std::size_t maximumLinkTargetBytes = 4096;
  static constexpr std::uint16_t maximumPermissions = 0777;

  std::int64_t version = 1;
  Uuid id;
  std::vector<TransferEntry> entries;  // in the sender's order

  FileManifest() = default;
  // Stores the values as given.
  FileManifest(std::int64_t version, Uuid id, std::vector<TransferEntry> entries);
  // Version 3 when `streamed`; otherwise 2 when any entry is a symbolic link, else 1.
  FileManifest(Uuid id, std::vector<TransferEntry> entries, bool streamed);

  // Judges the manifest and returns the total size of its files. Throws
  // `Error<FileTransferError>` with the first failure:
  // - `invalidManifest`: version outside 1...3 or no entries;
  // - `limitExceeded`: more entries than `maxEntries`;
  // then per entry, in order:
  // - `unsafePath`: 0 or more than 64 components; a component that is empty,
  //   ".", "..", over 255 bytes, not UTF-8, or holds "/", "\", ":" or a control
  //   or format character (Cc, Cf); the path joined with "/" over 1024 bytes;
  // - `invalidManifest`: a path already listed (compared after canonical
  //   composition and case folding) or a repeated id; permissions above 0777;
  //   fields that do not fit the kind (links: version 2 or later, size 0, no
  //   permissions or digest, a target of 1...4096 bytes without NUL; no target
  //   on others; directories: size 0, no digest; files: a valid digest, which
  //   only version 3 may leave out);
  // - `limitExceeded`: the running file total overflows 64 bits or exceeds
  //   `maxBytes` (a total equal to it passes);
  // finally `invalidManifest` when any ancestor of any entry is not itself
  // listed as a directory (anywhere in the list). Link targets are not judged
  // beyond the above: receivers create links and never follow them.
  std::uint64_t validate(std::int64_t maxEntries, std::uint64_t maxBytes) const;

  // The top-level items: entries whose path has exactly one component, in order.
  std::vector<TransferEntry> roots() const;

  // True for exactly 64 characters of "0"..."9" and "a"..."f" (upper case is refused).
  static bool validDigest(std::string_view digest);

  friend bool operator==(const FileManifest&, const FileManifest&) = default;

  // Keys "version", "id", "entries", all required; reading checks no rule.
  json::Json toJson() const;
  static FileManifest fromJson(const json::Json& j);

private:
  // Appends to `key` the key under which `path` names an item: each component
  // in canonical composition, then case-folded, joined with "/". Two paths
  // with the same key name the same item. Returns the length of the leading
  // part of the appended key that is the parent's key (0 for a single
  // component). The components must be valid UTF-8.
  static std::size_t pathKey(const std::vector<std::string>& path, std::string& key);
  // Appends to `key` the key of one component, as `pathKey` makes it.
  static void appendComponentKey(const std::string& component, std::string& key);
};

}  // namespace quandrel
