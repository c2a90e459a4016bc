#include "engine/presence/proximity_signal_formatter.h"

#include <cstdio>

#include "engine/wire/localized_text.h"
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

std::string ProximitySignalFormatter::string(const std::optional<ProximitySignal>& signal, std::string_view locale,
                                             std::string_view timeZone) {
  std::lock_guard lock(mutex_);
  if (locale_ != locale || timeZone_ != timeZone) {
    locale_ = std::string(locale);
    timeZone_ = std::string(timeZone);
    formatter_.reset();
    lastText_.reset();
  }
  if (lastText_ && lastSignal_ == signal) return *lastText_;
  ++renderCount_;
  lastText_ = render(signal);
  lastSignal_ = signal;
  return *lastText_;
}

std::string ProximitySignalFormatter::render(const std::optional<ProximitySignal>& signal) {
  if (!signal) return localizedText(kNoResult);
  if (!formatter_) {
    formatter_ = std::make_unique<TimeFormatter>(*locale_, *timeZone_);
    ++formatterBuildCount_;
  }
  const std::string checked = formatter_->format(signal->checkedAt);
  if (signal->received && signal->rssi) return localizedFormat(kHeard, {checked, wholeDbm(*signal->rssi)});
  if (!signal->received && signal->rssi && signal->measuredAt) {
    return localizedFormat(kMissedAfterHeard,
                           {checked, wholeDbm(*signal->rssi), formatter_->format(*signal->measuredAt)});
  }
  return localizedFormat(kMissed, {checked});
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

std::string ProximityDiagnostics::signalStatus() const {
  return formatter_.string(signal_, AppLocalization::shared().locale(), TimeFormatter::currentTimeZone());
}

}  // namespace quandrel
