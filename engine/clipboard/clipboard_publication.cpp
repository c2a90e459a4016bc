#include "engine/clipboard/clipboard_publication.h"

#include <algorithm>
#include <string>

namespace quandrel {

namespace {

constexpr std::string_view kPeer = "peer";
constexpr std::string_view kRevision = "revision";

bool sameSession(const ClipboardPublication::Source& stamp, const Uuid& peer,
                 const ClipboardSourceRevision& revision) {
  return stamp.peer == peer && stamp.revision.session == revision.session;
}

}  // namespace

json::Json ClipboardPublication::Source::toJson() const {
  return json::Writer().set(kPeer, peer).set(kRevision, revision).take();
}

ClipboardPublication::Source ClipboardPublication::Source::fromJson(const json::Json& j) {
  json::Reader r(j);
  return Source{r.required<Uuid>(kPeer), r.required<ClipboardSourceRevision>(kRevision)};
}

void ClipboardPublication::stamp(platform::Pasteboard::Item& item, const Uuid& peer,
                                 const std::optional<ClipboardSourceRevision>& revision) {
  if (!revision) return;
  Bytes encoded;
  try {
    encoded = json::serializeBytes(Source{peer, *revision}.toJson());
  } catch (const json::EncodeError&) {
    return;
  }
  // Built member by member: a braced temporary here trips g++ 12's bounds
  // warning at -O3.
  platform::Pasteboard::Representation stamp;
  stamp.type = kType;
  stamp.data = std::move(encoded);
  item.push_back(std::move(stamp));
}

std::optional<ClipboardPublication::Source> ClipboardPublication::decode(ByteSpan bytes) {
  try {
    return Source::fromJson(json::parse(bytes));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<ClipboardPublication::Source> ClipboardPublication::source(const PasteboardAccess::Locked& board) {
  const std::size_t count = board->itemCount();
  for (std::size_t item = 0; item < count; ++item) {
    const auto types = board->types(item);
    if (std::find(types.begin(), types.end(), kType) == types.end()) continue;
    const auto read = board->data(item, kType, kMaximumStampBytes);
    if (!read.isPresent()) return std::nullopt;
    return decode(read.data);
  }
  return std::nullopt;
}

bool ClipboardPublication::matches(const PasteboardAccess::Locked& board, const Uuid& peer,
                                   const std::optional<ClipboardSourceRevision>& revision) {
  if (!revision) return false;
  const auto stamp = source(board);
  return stamp && sameSession(*stamp, peer, *revision) && stamp->revision.change == revision->change;
}

bool ClipboardPublication::isNewer(const PasteboardAccess::Locked& board, const Uuid& peer,
                                   const std::optional<ClipboardSourceRevision>& revision) {
  if (!revision) return false;
  const auto stamp = source(board);
  return stamp && sameSession(*stamp, peer, *revision) && revision->change < stamp->revision.change;
}

}  // namespace quandrel
