#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/diagnostics/diagnostic_event.h"
#include "engine/diagnostics/diagnostic_snapshot.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The report one machine sends one peer: from the sender's diagnostics
// session `source` to the receiver's session `target` as the receiver last
// announced it.
//
// JSON: {"source", "target", "snapshot", "events"}, all required.
struct DiagnosticPacket {
  static constexpr std::size_t kMaximumEvents = 32;
  // The largest encoded packet sent or read, in bytes.
  static constexpr std::size_t kMaximumEncodedBytes = 16384;

  Uuid source;
  Uuid target;
  DiagnosticSnapshot snapshot;
  // Oldest first.
  std::vector<DiagnosticEvent> events;

  // At most kMaximumEvents events, each `reportable()`, and a valid
  // snapshot. The sessions are the consent's to judge.
  bool valid() const;

  json::Json toJson() const;
  static DiagnosticPacket fromJson(const json::Json& j);

  // The compact JSON bytes; absent when the packet does not encode (a
  // non-finite number) or takes more than kMaximumEncodedBytes.
  std::optional<Bytes> encode() const;
  // The packet in `data`; absent, without reading it, when `data` is longer
  // than kMaximumEncodedBytes, and absent when it does not decode.
  static std::optional<DiagnosticPacket> decode(ByteSpan data);

  friend bool operator==(const DiagnosticPacket&, const DiagnosticPacket&) = default;
};

}  // namespace quandrel
