#include "engine/diagnostics/diagnostic_packet.h"

#include <algorithm>

namespace quandrel {

namespace {
constexpr std::string_view kSourceKey = "source";
constexpr std::string_view kTargetKey = "target";
constexpr std::string_view kSnapshotKey = "snapshot";
constexpr std::string_view kEventsKey = "events";
}  // namespace

bool DiagnosticPacket::valid() const {
  if (events.size() > kMaximumEvents) return false;
  if (!std::all_of(events.begin(), events.end(), [](const DiagnosticEvent& e) { return e.reportable(); })) return false;
  return snapshot.valid();
}

json::Json DiagnosticPacket::toJson() const {
  return json::Writer()
      .set(kSourceKey, source)
      .set(kTargetKey, target)
      .set(kSnapshotKey, snapshot)
      .set(kEventsKey, events)
      .take();
}

DiagnosticPacket DiagnosticPacket::fromJson(const json::Json& j) {
  json::Reader reader(j);
  DiagnosticPacket packet;
  packet.source = reader.required<Uuid>(kSourceKey);
  packet.target = reader.required<Uuid>(kTargetKey);
  packet.snapshot = reader.required<DiagnosticSnapshot>(kSnapshotKey);
  packet.events = reader.required<std::vector<DiagnosticEvent>>(kEventsKey);
  return packet;
}

std::optional<Bytes> DiagnosticPacket::encode() const {
  try {
    Bytes bytes = json::serializeBytes(toJson());
    if (bytes.size() > kMaximumEncodedBytes) return std::nullopt;
    return bytes;
  } catch (const json::EncodeError&) {
    return std::nullopt;
  }
}

std::optional<DiagnosticPacket> DiagnosticPacket::decode(ByteSpan data) {
  if (data.size() > kMaximumEncodedBytes) return std::nullopt;
  try {
    return fromJson(json::parse(data));
  } catch (const std::exception&) {
    // Any reading failure drops the packet, whichever layer noticed it.
    return std::nullopt;
  }
}

}  // namespace quandrel
