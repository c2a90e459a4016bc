#include "engine/presence/proximity_signal_formatter.h"

#include <cstdio>

#include "runtime/app_localization.h"

namespace quandrel {

namespace {

// A signal strength rounded to whole dBm.
std::string wholeDbm(double rssi) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", rssi);
  return text;
}

}  // namespace

UserText<ProximitySignalStatus> ProximitySignalFormatter::status(const std::optional<ProximitySignal>& signal,
                                                                 std::string_view locale, std::string_view timeZone) {
  std::lock_guard lock(mutex_);
  if (locale_ != locale || timeZone_ != timeZone) {
    locale_ = std::string(locale);
    timeZone_ = std::string(timeZone);
    formatter_.reset();
    lastStatus_.reset();
  }
  if (lastStatus_ && lastSignal_ == signal) return *lastStatus_;
  ++renderCount_;
  lastStatus_ = render(signal);
  lastSignal_ = signal;
  return *lastStatus_;
}

UserText<ProximitySignalStatus> ProximitySignalFormatter::render(const std::optional<ProximitySignal>& signal) {
  using Status = ProximitySignalStatus;
  if (!signal) return Status::noResult;
  if (!formatter_) {
    formatter_ = std::make_unique<TimeFormatter>(*locale_, *timeZone_);
    ++formatterBuildCount_;
  }
  std::string checked = formatter_->format(signal->checkedAt);
  if (signal->received && signal->rssi) return {Status::heard, {std::move(checked), wholeDbm(*signal->rssi)}};
  if (!signal->received && signal->rssi && signal->measuredAt) {
    return {Status::missedAfterHeard,
            {std::move(checked), wholeDbm(*signal->rssi), formatter_->format(*signal->measuredAt)}};
  }
  return {Status::missed, {std::move(checked)}};
}

int ProximitySignalFormatter::renderCount() const {
  std::lock_guard lock(mutex_);
  return renderCount_;
}

int ProximitySignalFormatter::formatterBuildCount() const {
  std::lock_guard lock(mutex_);
  return formatterBuildCount_;
}

bool ProximityDiagnostics::update(const std::optional<ProximitySignal>& signal) {
  if (signal == signal_) return false;
  signal_ = signal;
  return true;
}

UserText<ProximitySignalStatus> ProximityDiagnostics::signalStatus() const {
  return formatter_.status(signal_, localization_.locale(), TimeFormatter::currentTimeZone());
}

}  // namespace quandrel
