#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quandrel::bench {

// The sample at quantile `q` (0 to 1) of samples sorted in ascending order,
// by nearest rank rounded down (q 1 gives the largest); 0 without samples.
inline double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()));
  return sorted[std::min(sorted.size() - 1, rank)];
}

}  // namespace quandrel::bench
