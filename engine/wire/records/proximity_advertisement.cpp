#include "engine/wire/records/proximity_advertisement.h"

namespace quandrel {

namespace {

constexpr std::string_view kAdvertisementVersionKey = "version";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kToken = "token";
constexpr std::string_view kReadiness = "readiness";

}  // namespace

json::Json ProximityAdvertisement::toJson() const {
  return json::Writer()
      .set(kAdvertisementVersionKey, version)
      .set(kStatus, status)
      .set(kToken, token)
      .set(kReadiness, readiness)
      .take();
}

ProximityAdvertisement ProximityAdvertisement::fromJson(const json::Json& j) {
  json::Reader r(j);
  ProximityAdvertisement a(r.required<Status>(kStatus), r.optional<Uuid>(kToken),
                           r.optional<BluetoothReadiness>(kReadiness));
  a.version = r.required<std::int64_t>(kAdvertisementVersionKey);
  return a;
}

}  // namespace quandrel
