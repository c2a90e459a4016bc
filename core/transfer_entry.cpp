#include "core/transfer_entry.h"

namespace quandrel {

namespace {
constexpr std::string_view kId = "id";
constexpr std::string_view kPath = "path";
constexpr std::string_view kKind = "kind";
constexpr std::string_view kSize = "size";
constexpr std::string_view kSha256 = "sha256";
constexpr std::string_view kLinkTarget = "linkTarget";
constexpr std::string_view kPermissions = "permissions";
}  // namespace

json::Json TransferEntry::toJson() const {
  return json::Writer()
      .set(kId, id)
      .set(kPath, path)
      .set(kKind, kind)
      .set(kSize, size)
      .set(kSha256, sha256)
      .set(kLinkTarget, linkTarget)
      .set(kPermissions, permissions)
      .take();
}

TransferEntry TransferEntry::fromJson(const json::Json& j) {
  json::Reader r(j);
  return TransferEntry{
      r.required<Uuid>(kId),
      r.required<std::vector<std::string>>(kPath),
      r.required<Kind>(kKind),
      r.required<std::uint64_t>(kSize),
      r.optional<std::string>(kSha256),
      r.optional<std::string>(kLinkTarget),
      r.optional<std::uint16_t>(kPermissions),
  };
}

}  // namespace quandrel
