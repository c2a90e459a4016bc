#include "engine/wire/records/paste_left_out.h"

#include <string_view>

namespace quandrel {

namespace {

constexpr std::string_view kLeftOutName = "name";
constexpr std::string_view kLeftOutReason = "reason";

}  // namespace

json::Json PasteLeftOut::toJson() const {
  return json::Writer().set(kLeftOutName, name).set(kLeftOutReason, reason).take();
}

PasteLeftOut PasteLeftOut::fromJson(const json::Json& j) {
  json::Reader r(j);
  return PasteLeftOut{r.required<std::string>(kLeftOutName), r.required<std::string>(kLeftOutReason)};
}

}  // namespace quandrel
