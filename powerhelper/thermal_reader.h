#pragma once

// The machine's thermal state, from the kernel's thermal class folder
// (/sys/class/thermal; tests give a fixture folder).

#include <filesystem>
#include <string_view>

namespace quandrel {

enum class ThermalState { nominal, fair, serious, critical };

class ThermalReader {
public:
  static constexpr std::string_view kDefaultRoot = "/sys/class/thermal";

  explicit ThermalReader(std::filesystem::path root = std::filesystem::path(kDefaultRoot));

  // The worst state over all thermal zones ("thermal_zone*"). A zone is
  // - critical at or above one of its trip points of type "hot" or "critical",
  // - serious at or above one of type "passive" (the kernel throttles there),
  // - fair at or above one of type "active" (fans are running),
  // - nominal otherwise.
  // Zones whose temperature cannot be read, and trip points at or below 0
  // (unset), are not counted. No zones at all is nominal.
  ThermalState state() const;

private:
  std::filesystem::path root_;
};

}  // namespace quandrel
