#pragma once

// Which source powers the machine, from the kernel's power-supply class
// folder (/sys/class/power_supply; tests give a fixture folder).

#include <filesystem>
#include <optional>
#include <string_view>

namespace quandrel {

enum class PowerSource { external, battery };

class PowerSupplyReader {
public:
  static constexpr std::string_view kDefaultRoot = "/sys/class/power_supply";

  explicit PowerSupplyReader(std::filesystem::path root = std::filesystem::path(kDefaultRoot));

  // `external` when any supply of the system that is not a battery (mains,
  // USB, wireless charger, ...) reports "online" 1, or when the system has no
  // battery at all (it can only run on external power); `battery` when it has
  // a battery and no external supply is online; nothing when the folder cannot
  // be read. Supplies whose "scope" is "Device" (the batteries of a mouse or a
  // headset) are not the system's and are ignored.
  std::optional<PowerSource> providingSource() const;

private:
  std::filesystem::path root_;
};

}  // namespace quandrel
