#include "engine/diagnostics/diagnostic_event.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quandrel {

namespace {
constexpr std::string_view kTimeKey = "time";
constexpr std::string_view kCodeKey = "code";
constexpr std::string_view kLaneKey = "lane";
constexpr std::string_view kValueKey = "value";
constexpr std::string_view kTransferKey = "transfer";
}  // namespace

double wallClockSecondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

DiagnosticEvent DiagnosticEvent::now(DiagnosticCode code, std::uint16_t lane, std::int64_t value,
                                     std::optional<Uuid> transfer) {
  return DiagnosticEvent{wallClockSecondsSince1970(), code, lane, value, transfer};
}

std::int64_t DiagnosticEvent::clampedValue(std::int64_t value) {
  return std::clamp(value, kMinimumValue, kMaximumValue);
}

bool DiagnosticEvent::reportable() const {
  // Negative zero compares equal to zero, so it passes as zero.
  if (!std::isfinite(time) || time < 0 || time > kMaximumTime) return false;
  return value >= kMinimumValue && value <= kMaximumValue;
}

json::Json DiagnosticEvent::toJson() const {
  return json::Writer()
      .set(kTimeKey, time)
      .set(kCodeKey, code)
      .set(kLaneKey, lane)
      .set(kValueKey, value)
      .set(kTransferKey, transfer)
      .take();
}

DiagnosticEvent DiagnosticEvent::fromJson(const json::Json& value) {
  json::Reader reader(value);
  DiagnosticEvent event;
  event.time = reader.required<double>(kTimeKey);
  event.code = reader.required<DiagnosticCode>(kCodeKey);
  event.lane = reader.required<std::uint16_t>(kLaneKey);
  event.value = reader.required<std::int64_t>(kValueKey);
  event.transfer = reader.optional<Uuid>(kTransferKey);
  return event;
}

}  // namespace quandrel
