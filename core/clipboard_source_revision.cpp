#include "core/clipboard_source_revision.h"

namespace quandrel {

namespace {
constexpr std::string_view kSession = "session";
constexpr std::string_view kChange = "change";
}  // namespace

json::Json ClipboardSourceRevision::toJson() const {
  return json::Writer().set(kSession, session).set(kChange, change).take();
}

ClipboardSourceRevision ClipboardSourceRevision::fromJson(const json::Json& j) {
  json::Reader r(j);
  return ClipboardSourceRevision{r.required<Uuid>(kSession), r.required<std::int64_t>(kChange)};
}

}  // namespace quandrel
