#include "core/transfer_entry.h"

namespace quandrel {

namespace {
constexpr std::string_view kEntryId = "id";
constexpr std::string_view kPath = "path";
constexpr std::string_view kKind = "kind";
constexpr std::string_view kEntrySize = "size";
constexpr std::string_view kEntrySha256 = "sha256";
constexpr std::string_view kLinkTarget = "linkTarget";
constexpr std::string_view kPermissions = "permissions";
}  // namespace

json::Json TransferEntry::toJson() const {
  return json::Writer()
      .set(kEntryId, id)
      .set(kPath, path)
      .set(kKind, kind)
      .set(kEntrySize, size)
      .set(kEntrySha256, sha256)
      .set(kLinkTarget, linkTarget)
      .set(kPermissions, permissions)
      .take();
}

TransferEntry TransferEntry::fromJson(const json::Json& j) {
  json::Reader r(j);
  return TransferEntry{
      r.required<Uuid>(kEntryId),
      r.required<std::vector<std::string>>(kPath),
      r.required<Kind>(kKind),
      r.required<std::uint64_t>(kEntrySize),
      r.optional<std::string>(kEntrySha256),
      r.optional<std::string>(kLinkTarget),
      r.optional<std::uint16_t>(kPermissions),
  };
}

}  // namespace quandrel
