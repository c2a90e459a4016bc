#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// One item of a file copy: a directory, file or symbolic link to be created
// below the copy's root. Holds its values unchecked; `FileManifest::validate`
// judges them.
struct TransferEntry {
  enum class Kind { directory, file, symbolicLink };

  Uuid id;                        // unique within a manifest
  std::vector<std::string> path;  // one element per component below the root, never with separators
  Kind kind = Kind::file;
  std::uint64_t size = 0;                   // bytes of a file; 0 for directories and links
  std::optional<std::string> sha256;        // a file's digest, 64 lower-case hexadecimal characters
  std::optional<std::string> linkTarget;    // a link's target as read, never resolved or followed
  std::optional<std::uint16_t> permissions; // permission bits, at most 0777; absent for links

  friend bool operator==(const TransferEntry&, const TransferEntry&) = default;

  // "sha256", "linkTarget" and "permissions" are written only when present;
  // reading requires "id", "path", "kind" and "size" and checks no rule.
  json::Json toJson() const;
  static TransferEntry fromJson(const json::Json& j);
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::TransferEntry::Kind> {
  static constexpr std::array<std::pair<TransferEntry::Kind, std::string_view>, 3> table{{
      {TransferEntry::Kind::directory, "directory"},
      {TransferEntry::Kind::file, "file"},
      {TransferEntry::Kind::symbolicLink, "symbolicLink"},
  }};
};
