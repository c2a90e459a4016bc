#include "core/clipboard_transfer_manifest.h"

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/error.h"

namespace quandrel {

namespace {
constexpr std::string_view kManifestId = "id";
constexpr std::string_view kOrigin = "origin";
constexpr std::string_view kKinds = "kinds";
constexpr std::string_view kDestinations = "destinations";
constexpr std::string_view kRepresentations = "representations";
constexpr std::string_view kSourceRevision = "sourceRevision";
}  // namespace

ClipboardTransferManifest::ClipboardTransferManifest(Uuid id, Uuid origin, std::set<ClipboardKind> kinds,
                                                     std::set<Uuid> destinations,
                                                     std::vector<ClipboardRepresentationDescriptor> representations,
                                                     std::optional<ClipboardSourceRevision> sourceRevision)
    : id_(id),
      origin_(origin),
      kinds_(std::move(kinds)),
      destinations_(std::move(destinations)),
      representations_(std::move(representations)),
      sourceRevision_(std::move(sourceRevision)) {
  validate();
}

void ClipboardTransferManifest::validate() const {
  if (kinds_.empty() || kinds_.contains(ClipboardKind::files) || destinations_.empty())
    fail(ClipboardTransferError::invalidManifest);
  if (representations_.empty() || representations_.size() > maximumRepresentations)
    fail(ClipboardTransferError::invalidManifest);

  // At most 96 identifiers: a fixed array with a linear search needs no allocation.
  std::array<Uuid, maximumRepresentations> seen;
  std::size_t seenCount = 0;
  // Each addend is at most 32 MiB and the total is checked after each one, so it cannot overflow.
  std::int64_t total = 0;
  for (const auto& r : representations_) {
    if (std::find(seen.begin(), seen.begin() + seenCount, r.id) != seen.begin() + seenCount)
      fail(ClipboardTransferError::invalidManifest);
    seen[seenCount++] = r.id;
    if (r.item < 0 || r.item >= maximumItems) fail(ClipboardTransferError::invalidManifest);
    if (r.type.empty() || r.type.size() > maximumTypeBytes) fail(ClipboardTransferError::invalidManifest);
    if (r.size < 0 || r.size > maximumRepresentationBytes) fail(ClipboardTransferError::invalidManifest);
    if (r.sha256.size() != digestBytes) fail(ClipboardTransferError::invalidManifest);
    total += r.size;
    if (total > maximumTotalBytes) fail(ClipboardTransferError::oversized);
  }
}

json::Json ClipboardTransferManifest::toJson() const {
  return json::Writer()
      .set(kManifestId, id_)
      .set(kOrigin, origin_)
      .set(kKinds, kinds_)
      .set(kDestinations, destinations_)
      .set(kRepresentations, representations_)
      .set(kSourceRevision, sourceRevision_)
      .take();
}

ClipboardTransferManifest ClipboardTransferManifest::fromJson(const json::Json& j) {
  json::Reader r(j);
  return ClipboardTransferManifest(r.required<Uuid>(kManifestId), r.required<Uuid>(kOrigin),
                                   r.required<std::set<ClipboardKind>>(kKinds),
                                   r.required<std::set<Uuid>>(kDestinations),
                                   r.required<std::vector<ClipboardRepresentationDescriptor>>(kRepresentations),
                                   r.optional<ClipboardSourceRevision>(kSourceRevision));
}

}  // namespace quandrel
