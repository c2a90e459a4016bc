#include "engine/transport/source_backoff.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

double SourceBackoff::delayAfter(int strikes) const {
  // Past about 60 doublings every delay is the longest; stop there so the
  // power stays finite.
  const int doublings = std::clamp(strikes - 1, 0, 60);
  return std::min(settings_.firstDelay * std::ldexp(1.0, doublings), settings_.longestDelay);
}

bool SourceBackoff::refuses(const IPv4Address& source, double now) const {
  auto found = records_.find(source);
  return found != records_.end() && now < found->second.refusedUntil &&
         now - found->second.lastStrike < settings_.quietPeriod;
}

void SourceBackoff::strike(const IPv4Address& source, double now) {
  forgetQuiet(now);
  if (settings_.capacity == 0) return;
  auto found = records_.find(source);
  if (found == records_.end()) {
    if (records_.size() >= settings_.capacity) {
      auto stalest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return a.second.lastStrike < b.second.lastStrike;
      });
      records_.erase(stalest);
    }
    found = records_.emplace(source, Record{}).first;
  }
  Record& record = found->second;
  record.strikes = std::min(record.strikes + 1, 1000);
  record.lastStrike = now;
  record.refusedUntil = std::max(record.refusedUntil, now + delayAfter(record.strikes));
}

void SourceBackoff::forgetQuiet(double now) {
  std::erase_if(records_, [&](const auto& entry) { return now - entry.second.lastStrike >= settings_.quietPeriod; });
}

}  // namespace quandrel
