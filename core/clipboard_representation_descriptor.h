#pragma once

#include <cstdint>
#include <string>

#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// One pasteboard representation (one type of one item) offered in a clipboard
// transfer. Holds its values unchecked; `ClipboardTransferManifest::validate`
// enforces the limits noted here.
struct ClipboardRepresentationDescriptor {
  Uuid id;                // unique within its manifest; chunks name the representation by it
  std::int64_t item = 0;  // index of the pasteboard item, 0...31
  std::string type;       // pasteboard type identifier, 1...128 bytes of UTF-8
  std::int64_t size = 0;  // exact byte count, 0...33554432
  Bytes sha256;           // SHA-256 digest of the bytes, exactly 32 bytes

  friend bool operator==(const ClipboardRepresentationDescriptor&, const ClipboardRepresentationDescriptor&) = default;

  // All five keys are always written and all are required; "sha256" is Base64.
  json::Json toJson() const;
  static ClipboardRepresentationDescriptor fromJson(const json::Json& j);
};

}  // namespace quandrel
