#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/presence/proximity_signal.h"
#include "runtime/time_formatter.h"

namespace quandrel {

// One line of text about a peer's last Bluetooth measurement, for a view
// that asks on every redraw: the last line is kept and rendered again only
// when the signal, the locale or the time zone changed, and one time
// formatter is built per locale and time zone. Safe from any thread.
class ProximitySignalFormatter {
public:
  static constexpr std::string_view kNoResult = "No Bluetooth scan result yet";
  static constexpr std::string_view kHeard = "Last check %@ · RSSI %.0f dBm";
  static constexpr std::string_view kMissedAfterHeard = "Last check %@: no signal · Last RSSI %.0f dBm at %@";
  static constexpr std::string_view kMissed = "Last check %@: no signal";

  // `locale`: a language identifier; `timeZone`: an IANA name.
  std::string string(const std::optional<ProximitySignal>& signal, std::string_view locale, std::string_view timeZone);

  int renderCount() const;
  int formatterBuildCount() const;

private:
  std::string render(const std::optional<ProximitySignal>& signal);

  mutable std::mutex mutex_;
  std::unique_ptr<TimeFormatter> formatter_;
  std::optional<std::string> locale_;
  std::optional<std::string> timeZone_;
  // The signal `lastText_` was rendered from; meaningful while it is present.
  std::optional<ProximitySignal> lastSignal_;
  std::optional<std::string> lastText_;
  int renderCount_ = 0;
  int formatterBuildCount_ = 0;
};

// What the proximity section of a peer's inspector shows: its last
// measurement and the state of a nearby calibration. Main queue only.
class ProximityDiagnostics {
public:
  // Replaces the measurement; false, with nothing changed, when it equals
  // the current one (so identical measurements cause no redraw).
  bool update(const std::optional<ProximitySignal>& signal);
  const std::optional<ProximitySignal>& signal() const { return signal_; }
  // The measurement's line in the interface language and the system's time zone.
  std::string signalStatus() const;

  // Set by the workspace while and after a calibration runs.
  std::optional<std::string> calibrationStatus;
  bool isCalibrating = false;

private:
  std::optional<ProximitySignal> signal_;
  mutable ProximitySignalFormatter formatter_;
};

}  // namespace quandrel
