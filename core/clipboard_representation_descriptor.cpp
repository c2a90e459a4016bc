#include "core/clipboard_representation_descriptor.h"

namespace quandrel {

namespace {
constexpr std::string_view kId = "id";
constexpr std::string_view kItem = "item";
constexpr std::string_view kType = "type";
constexpr std::string_view kSize = "size";
constexpr std::string_view kSha256 = "sha256";
}  // namespace

json::Json ClipboardRepresentationDescriptor::toJson() const {
  return json::Writer().set(kId, id).set(kItem, item).set(kType, type).set(kSize, size).set(kSha256, sha256).take();
}

ClipboardRepresentationDescriptor ClipboardRepresentationDescriptor::fromJson(const json::Json& j) {
  json::Reader r(j);
  return ClipboardRepresentationDescriptor{
      r.required<Uuid>(kId),
      r.required<std::int64_t>(kItem),
      r.required<std::string>(kType),
      r.required<std::int64_t>(kSize),
      r.required<Bytes>(kSha256),
  };
}

}  // namespace quandrel
