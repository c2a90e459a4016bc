#include "powerhelper/power_supply_reader.h"

#include <system_error>

#include "powerhelper/sysfs_attribute.h"

namespace quandrel {

namespace {
constexpr std::string_view kTypeFile = "type";
constexpr std::string_view kOnlineFile = "online";
constexpr std::string_view kScopeFile = "scope";
constexpr std::string_view kBatteryType = "Battery";
constexpr std::string_view kDeviceScope = "Device";
}  // namespace

PowerSupplyReader::PowerSupplyReader(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<PowerSource> PowerSupplyReader::providingSource() const {
  std::error_code error;
  std::filesystem::directory_iterator it(root_, error);
  if (error) return std::nullopt;
  bool hasBattery = false;
  for (std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    const auto supply = it->path();
    auto type = readSysfsAttribute(supply / kTypeFile);
    if (!type) continue;
    if (readSysfsAttribute(supply / kScopeFile) == kDeviceScope) continue;
    if (*type == kBatteryType) {
      hasBattery = true;
    } else if (readSysfsInteger(supply / kOnlineFile) == 1) {
      return PowerSource::external;
    }
  }
  if (error) return std::nullopt;
  return hasBattery ? PowerSource::battery : PowerSource::external;
}

}  // namespace quandrel
