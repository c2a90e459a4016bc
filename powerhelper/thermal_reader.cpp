#include "powerhelper/thermal_reader.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "powerhelper/sysfs_attribute.h"

namespace quandrel {

namespace {

constexpr std::string_view kZonePrefix = "thermal_zone";
constexpr std::string_view kTemperatureFile = "temp";
constexpr std::string_view kTripPrefix = "trip_point_";
constexpr std::string_view kTypeSuffix = "_type";
constexpr std::string_view kTemperatureSuffix = "_temp";

std::optional<ThermalState> stateOfTrip(std::string_view type) {
  if (type == "critical" || type == "hot") return ThermalState::critical;
  if (type == "passive") return ThermalState::serious;
  if (type == "active") return ThermalState::fair;
  return std::nullopt;
}

ThermalState zoneState(const std::filesystem::path& zone) {
  auto temperature = readSysfsInteger(zone / kTemperatureFile);
  if (!temperature) return ThermalState::nominal;
  ThermalState worst = ThermalState::nominal;
  std::error_code error;
  for (std::filesystem::directory_iterator it(zone, error), end; !error && it != end; it.increment(error)) {
    const auto& entry = *it;
    std::string name = entry.path().filename().string();
    if (!name.starts_with(kTripPrefix) || !name.ends_with(kTypeSuffix)) continue;
    std::string stem = name.substr(0, name.size() - kTypeSuffix.size());
    auto type = readSysfsAttribute(entry.path());
    auto trip = readSysfsInteger(zone / (stem + std::string(kTemperatureSuffix)));
    if (!type || !trip || *trip <= 0 || *temperature < *trip) continue;
    if (auto state = stateOfTrip(*type)) worst = std::max(worst, *state);
  }
  return worst;
}

}  // namespace

ThermalReader::ThermalReader(std::filesystem::path root) : root_(std::move(root)) {}

ThermalState ThermalReader::state() const {
  ThermalState worst = ThermalState::nominal;
  std::error_code error;
  for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    const auto& entry = *it;
    if (!entry.path().filename().string().starts_with(kZonePrefix)) continue;
    worst = std::max(worst, zoneState(entry.path()));
  }
  return worst;
}

}  // namespace quandrel
