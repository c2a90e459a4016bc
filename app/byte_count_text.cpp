#include "app/byte_count_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};

// `value` with at most `decimals` decimals, trailing zeros and point dropped.
std::string trimmed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result(text);
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  return result;
}

}  // namespace

std::string fileByteCountText(std::uint64_t bytes) {
  bytes = std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max());
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Rounding may carry a value to the next unit ("999.96 KB" is "1 MB").
  while (unit + 1 < kUnits.size() && std::round(value * 100.0) / 100.0 >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  std::string number = trimmed(value, decimals);
  if (number == "1000" && unit + 1 < kUnits.size()) {
    number = "1";
    ++unit;
  }
  return number + " " + std::string(kUnits[unit]);
}

}  // namespace quandrel
