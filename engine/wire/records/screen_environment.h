#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/json.h"

namespace quandrel {

// What state a machine's screen and power are in, as it tells the machine
// that controls it: lid, online displays, external power, keep-awake and
// closed-lid protection, and two system sleep settings. A pure value; the
// monitor that fills it and the operations that add the keep-awake fields
// live elsewhere.
//
// JSON: keys are the field names; "version" (integer) and "lid" (raw text)
// are required, every other key is written only when present and may be
// missing, but a present key must hold a value of its type and each display
// object needs all five keys. Decoding checks no ranges: diagnosticValid()
// does, where a caller asks for it.
struct ScreenEnvironment {
  enum class Lid { open, closed, notPresent, unknown };

  // One online display.
  struct Display {
    bool builtIn = false;  // the built-in panel of a notebook
    bool active = false;   // drawable
    bool asleep = false;
    std::int64_t pixelWidth = 0;  // pixels of the current mode
    std::int64_t pixelHeight = 0;

    friend bool operator==(const Display&, const Display&) = default;

    json::Json toJson() const;
    static Display fromJson(const json::Json& j);
  };

  static constexpr std::int64_t kVersion = 1;
  static constexpr std::size_t kMaximumDisplays = 32;
  static constexpr std::int64_t kMaximumDisplayCount = 65536;
  static constexpr std::int64_t kMaximumPixels = 65536;
  static constexpr double kMaximumPulseAgeMS = 86400000;
  static constexpr double kMinimumPulseIntervalMS = 1;
  static constexpr double kMaximumPulseIntervalMS = 60000;
  static constexpr std::int64_t kMaximumHelperRegistration = 3;
  // Raw values of the closed-lid client's status.
  static constexpr std::array<std::string_view, 5> kClosedLidProtectionStatuses{"off", "approval", "active",
                                                                                "unavailable", "unsupported"};

  std::int64_t version = kVersion;
  Lid lid = Lid::unknown;
  std::optional<bool> hasOnlineDisplay;           // absent when the display list could not be read
  std::optional<std::int64_t> onlineDisplayCount;  // as the system reports it, not limited to 32
  std::optional<bool> onExternalPower;
  std::optional<std::vector<Display>> displays;    // the first at most 32 online displays
  std::optional<bool> displaysTruncated;           // absent exactly when displays is absent
  std::optional<bool> automaticLidKeepAwake;
  std::optional<bool> keepAwakeActive;
  std::optional<double> keepAwakePulseAgeMS;       // only while keep-awake is active
  std::optional<double> keepAwakePulseIntervalMS;  // only while keep-awake is active
  std::optional<bool> keepAwakePulseSucceeded;
  std::optional<bool> closedLidSleepOverrideActive;
  std::optional<bool> closedLidProtectionRequested;
  std::optional<std::string> closedLidProtectionStatus;
  std::optional<std::int64_t> closedLidHelperRegistration;  // 0 not registered, 1 enabled, 2 needs approval, 3 not found
  std::optional<bool> systemSleepDisabled;
  std::optional<bool> clamshellCausesSleep;

  ScreenEnvironment() = default;
  // Version 1 with the given fields; the keep-awake, closed-lid and sleep fields absent.
  explicit ScreenEnvironment(Lid lid, std::optional<bool> hasOnlineDisplay = std::nullopt,
                             std::optional<std::int64_t> onlineDisplayCount = std::nullopt,
                             std::optional<bool> onExternalPower = std::nullopt,
                             std::optional<std::vector<Display>> displays = std::nullopt,
                             std::optional<bool> displaysTruncated = std::nullopt)
      : lid(lid),
        hasOnlineDisplay(hasOnlineDisplay),
        onlineDisplayCount(onlineDisplayCount),
        onExternalPower(onExternalPower),
        displays(std::move(displays)),
        displaysTruncated(displaysTruncated) {}

  // Plausibility limits for reports that arrive inside diagnostics: version 1,
  // a known closed-lid status, registration 0...3, display count 0...65536,
  // at most 32 displays of 0...65536 pixels each side, pulse age finite
  // 0...86400000 ms, pulse interval finite 1...60000 ms.
  bool diagnosticValid() const;
  // Whether the remote screen is needed: absent for another version or an
  // unknown lid; true for a closed lid, false for an open one; without a lid,
  // true exactly when no display is online (absent when that is unknown).
  std::optional<bool> requiresRemoteScreen() const;
  // The owner may have left: power unplugged, fewer displays, or no display any more.
  bool indicatesDeparture(const std::optional<ScreenEnvironment>& previous) const;
  // The owner may be back: power plugged in, lid opened, more displays, or a display again.
  bool indicatesArrival(const std::optional<ScreenEnvironment>& previous) const;
  // Lid, power, online display or display count changed (absent is a value of its own).
  bool restartsCaptureRecovery(const std::optional<ScreenEnvironment>& previous) const;
  // The one-line status in English, also the key under which the views look
  // up the localised text.
  std::string_view status() const;

  friend bool operator==(const ScreenEnvironment&, const ScreenEnvironment&) = default;

  json::Json toJson() const;
  static ScreenEnvironment fromJson(const json::Json& j);
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::ScreenEnvironment::Lid> {
  using L = quandrel::ScreenEnvironment::Lid;
  static constexpr std::array<std::pair<L, std::string_view>, 4> table{{
      {L::open, "open"},
      {L::closed, "closed"},
      {L::notPresent, "notPresent"},
      {L::unknown, "unknown"},
  }};
};
