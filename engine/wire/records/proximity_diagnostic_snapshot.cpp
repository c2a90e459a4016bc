#include "engine/wire/records/proximity_diagnostic_snapshot.h"

#include <cmath>

namespace quandrel {

namespace {

using S = ProximityDiagnosticSnapshot;

constexpr std::string_view kStateKey = "state";
constexpr std::string_view kEstimateKey = "estimate";
constexpr std::string_view kReadinessKey = "readiness";
constexpr std::string_view kHasTargetKey = "hasTarget";
constexpr std::string_view kScanningKey = "scanning";
constexpr std::string_view kScanPendingKey = "scanPending";
constexpr std::string_view kAdvertisingKey = "advertising";
constexpr std::string_view kAdvertisingWantedKey = "advertisingWanted";
constexpr std::string_view kAdvertisingPendingKey = "advertisingPending";
constexpr std::string_view kLocalAdvertisementKey = "localAdvertisement";
constexpr std::string_view kCapableKey = "capable";
constexpr std::string_view kRequestedKey = "requested";
constexpr std::string_view kAdvertisementKey = "advertisement";
constexpr std::string_view kRemoteReadinessKey = "remoteReadiness";
constexpr std::string_view kRssiKey = "rssi";
constexpr std::string_view kReceivedKey = "received";
constexpr std::string_view kMeasuredAgeMSKey = "measuredAgeMS";
constexpr std::string_view kCheckedAgeMSKey = "checkedAgeMS";
constexpr std::string_view kNearbyThresholdKey = "nearbyThreshold";
constexpr std::string_view kAwayThresholdKey = "awayThreshold";

bool within(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

bool optionalWithin(std::optional<double> value, double lowest, double highest) {
  return !value || within(*value, lowest, highest);
}

}  // namespace

bool ProximityDiagnosticSnapshot::valid() const {
  return optionalWithin(rssi, kWeakestRssi, kStrongestRssi) &&
         within(nearbyThreshold, kLowestThreshold, kHighestThreshold) &&
         within(awayThreshold, kLowestThreshold, kHighestThreshold) && nearbyThreshold > awayThreshold &&
         optionalWithin(measuredAgeMS, 0, kLongestAgeMS) && optionalWithin(checkedAgeMS, 0, kLongestAgeMS);
}

json::Json ProximityDiagnosticSnapshot::toJson() const {
  return json::Writer()
      .set(kStateKey, state)
      .set(kEstimateKey, estimate)
      .set(kReadinessKey, readiness)
      .set(kHasTargetKey, hasTarget)
      .set(kScanningKey, scanning)
      .set(kScanPendingKey, scanPending)
      .set(kAdvertisingKey, advertising)
      .set(kAdvertisingWantedKey, advertisingWanted)
      .set(kAdvertisingPendingKey, advertisingPending)
      .set(kLocalAdvertisementKey, localAdvertisement)
      .set(kCapableKey, capable)
      .set(kRequestedKey, requested)
      .set(kAdvertisementKey, advertisement)
      .set(kRemoteReadinessKey, remoteReadiness)
      .set(kRssiKey, rssi)
      .set(kReceivedKey, received)
      .set(kMeasuredAgeMSKey, measuredAgeMS)
      .set(kCheckedAgeMSKey, checkedAgeMS)
      .set(kNearbyThresholdKey, nearbyThreshold)
      .set(kAwayThresholdKey, awayThreshold)
      .take();
}

ProximityDiagnosticSnapshot ProximityDiagnosticSnapshot::fromJson(const json::Json& j) {
  json::Reader r(j);
  S s;
  s.state = r.required<ProximityState>(kStateKey);
  s.estimate = r.required<ProximityState>(kEstimateKey);
  s.readiness = r.required<BluetoothReadiness>(kReadinessKey);
  s.hasTarget = r.required<bool>(kHasTargetKey);
  s.scanning = r.required<bool>(kScanningKey);
  s.scanPending = r.required<bool>(kScanPendingKey);
  s.advertising = r.required<bool>(kAdvertisingKey);
  s.advertisingWanted = r.required<bool>(kAdvertisingWantedKey);
  s.advertisingPending = r.required<bool>(kAdvertisingPendingKey);
  s.localAdvertisement = r.optional<ProximityAdvertisement::Status>(kLocalAdvertisementKey);
  s.capable = r.required<bool>(kCapableKey);
  s.requested = r.required<bool>(kRequestedKey);
  s.advertisement = r.optional<ProximityAdvertisement::Status>(kAdvertisementKey);
  s.remoteReadiness = r.optional<BluetoothReadiness>(kRemoteReadinessKey);
  s.rssi = r.optional<double>(kRssiKey);
  s.received = r.optional<bool>(kReceivedKey);
  s.measuredAgeMS = r.optional<double>(kMeasuredAgeMSKey);
  s.checkedAgeMS = r.optional<double>(kCheckedAgeMSKey);
  s.nearbyThreshold = r.required<double>(kNearbyThresholdKey);
  s.awayThreshold = r.required<double>(kAwayThresholdKey);
  return s;
}

}  // namespace quandrel
