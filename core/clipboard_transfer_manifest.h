#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/clipboard_kind.h"
#include "core/clipboard_representation_descriptor.h"
#include "core/clipboard_source_revision.h"
#include "core/clipboard_transfer_error.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The offer of one clipboard state to other computers: what kinds it holds, who
// offers it, to whom, and one descriptor per pasteboard representation.
// A manifest exists only when it is valid: construction and JSON reading both
// validate and throw `Error<ClipboardTransferError>` otherwise.
class ClipboardTransferManifest {
public:
  static constexpr std::int64_t maximumItems = 32;  // so `item` runs from 0 to 31
  static constexpr std::size_t maximumRepresentations = 96;
  static constexpr std::int64_t maximumRepresentationBytes = 33554432;  // 32 MiB
  static constexpr std::int64_t maximumTotalBytes = 67108864;           // 64 MiB, the sum of all sizes
  static constexpr std::size_t maximumTypeBytes = 128;
  static constexpr std::size_t digestBytes = 32;

  // Stores the values and validates them; throws what `validate()` throws.
  ClipboardTransferManifest(Uuid id, Uuid origin, std::set<ClipboardKind> kinds, std::set<Uuid> destinations,
                            std::vector<ClipboardRepresentationDescriptor> representations,
                            std::optional<ClipboardSourceRevision> sourceRevision = std::nullopt);

  // Checks every rule in a fixed order and throws the first failure:
  // `invalidManifest` for empty kinds, the kind `files`, empty destinations,
  // 0 or more than 96 representations, or a representation with a repeated
  // id, an item outside 0...31, a type of 0 or more than 128 bytes, a size
  // outside 0...32 MiB or a digest that is not 32 bytes; `oversized` when the
  // running sum of sizes passes 64 MiB. Representations are examined in list
  // order, each one completely before its size is added.
  void validate() const;

  const Uuid& id() const { return id_; }
  const Uuid& origin() const { return origin_; }
  const std::set<ClipboardKind>& kinds() const { return kinds_; }
  const std::set<Uuid>& destinations() const { return destinations_; }
  const std::vector<ClipboardRepresentationDescriptor>& representations() const { return representations_; }
  const std::optional<ClipboardSourceRevision>& sourceRevision() const { return sourceRevision_; }

  // Sets compare as sets, representations in order.
  friend bool operator==(const ClipboardTransferManifest&, const ClipboardTransferManifest&) = default;

  // "sourceRevision" is written only when present. Reading throws
  // `json::DecodeError` for a malformed form (including an unknown kind) and
  // `Error<ClipboardTransferError>` for a well-formed manifest that breaks a rule.
  json::Json toJson() const;
  static ClipboardTransferManifest fromJson(const json::Json& j);

private:
  Uuid id_;
  Uuid origin_;
  std::set<ClipboardKind> kinds_;
  std::set<Uuid> destinations_;
  std::vector<ClipboardRepresentationDescriptor> representations_;
  std::optional<ClipboardSourceRevision> sourceRevision_;
};

}  // namespace quandrel
