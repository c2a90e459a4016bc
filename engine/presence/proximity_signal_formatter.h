#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/presence/proximity_signal.h"
#include "engine/presence/proximity_signal_status.h"
#include "runtime/time_formatter.h"
#include "runtime/user_text.h"

namespace quandrel {

class AppLocalization;

// The line about a peer's last Bluetooth measurement, for a view that asks
// on every redraw: which line it is, with its times written in the locale
// and time zone and its RSSI in whole dBm (the program words the line). The
// last line is kept and made again only when the signal, the locale or the
// time zone changed, and one time formatter is built per locale and time
// zone. Safe from any thread.
class ProximitySignalFormatter {
public:
  // `locale`: a language identifier; `timeZone`: an IANA name.
  UserText<ProximitySignalStatus> status(const std::optional<ProximitySignal>& signal, std::string_view locale,
                                         std::string_view timeZone);

  int renderCount() const;
  int formatterBuildCount() const;

private:
  UserText<ProximitySignalStatus> render(const std::optional<ProximitySignal>& signal);

  mutable std::mutex mutex_;
  std::unique_ptr<TimeFormatter> formatter_;
  std::optional<std::string> locale_;
  std::optional<std::string> timeZone_;
  // The signal `lastStatus_` was made from; meaningful while it is present.
  std::optional<ProximitySignal> lastSignal_;
  std::optional<UserText<ProximitySignalStatus>> lastStatus_;
  int renderCount_ = 0;
  int formatterBuildCount_ = 0;
};

// What the proximity section of a peer's inspector shows: its last
// measurement and the state of a nearby calibration. Main queue only.
class ProximityDiagnostics {
public:
  // `localization` (the interface language the line's times follow)
  // outlives the diagnostics.
  explicit ProximityDiagnostics(const AppLocalization& localization) : localization_(localization) {}

  // Replaces the measurement; false, with nothing changed, when it equals
  // the current one (so identical measurements cause no redraw).
  bool update(const std::optional<ProximitySignal>& signal);
  const std::optional<ProximitySignal>& signal() const { return signal_; }
  // The measurement's line, its times in the interface language's locale and
  // the system's time zone.
  UserText<ProximitySignalStatus> signalStatus() const;

  // Set by the workspace while and after a calibration runs.
  std::optional<UserText<ProximityCalibrationStatus>> calibrationStatus;
  bool isCalibrating = false;

private:
  const AppLocalization& localization_;
  std::optional<ProximitySignal> signal_;
  mutable ProximitySignalFormatter formatter_;
};

}  // namespace quandrel
