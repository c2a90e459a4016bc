#include "engine/wire/records/screen_environment.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

constexpr std::string_view kEnvironmentVersionKey = "version";
constexpr std::string_view kLid = "lid";
constexpr std::string_view kHasOnlineDisplay = "hasOnlineDisplay";
constexpr std::string_view kOnlineDisplayCount = "onlineDisplayCount";
constexpr std::string_view kOnExternalPower = "onExternalPower";
constexpr std::string_view kDisplays = "displays";
constexpr std::string_view kDisplaysTruncated = "displaysTruncated";
constexpr std::string_view kAutomaticLidKeepAwake = "automaticLidKeepAwake";
constexpr std::string_view kKeepAwakeActive = "keepAwakeActive";
constexpr std::string_view kKeepAwakePulseAgeMS = "keepAwakePulseAgeMS";
constexpr std::string_view kKeepAwakePulseIntervalMS = "keepAwakePulseIntervalMS";
constexpr std::string_view kKeepAwakePulseSucceeded = "keepAwakePulseSucceeded";
constexpr std::string_view kClosedLidSleepOverrideActive = "closedLidSleepOverrideActive";
constexpr std::string_view kClosedLidProtectionRequested = "closedLidProtectionRequested";
constexpr std::string_view kClosedLidProtectionStatus = "closedLidProtectionStatus";
constexpr std::string_view kClosedLidHelperRegistration = "closedLidHelperRegistration";
constexpr std::string_view kSystemSleepDisabled = "systemSleepDisabled";
constexpr std::string_view kClamshellCausesSleep = "clamshellCausesSleep";

constexpr std::string_view kBuiltIn = "builtIn";
constexpr std::string_view kActive = "active";
constexpr std::string_view kAsleep = "asleep";
constexpr std::string_view kPixelWidth = "pixelWidth";
constexpr std::string_view kPixelHeight = "pixelHeight";

constexpr std::string_view kStatusUnavailable = "Screen state unavailable";
constexpr std::string_view kStatusLidOpen = "Remote lid is open";
constexpr std::string_view kStatusLidClosed = "Remote lid is closed";
constexpr std::string_view kStatusDisplayConnected = "Remote display is connected";
constexpr std::string_view kStatusNoDisplay = "No remote display connected";

template <typename T>
bool absentOrWithin(const std::optional<T>& v, T minimum, T maximum) {
  return !v || (*v >= minimum && *v <= maximum);
}

bool absentOrFiniteWithin(const std::optional<double>& v, double minimum, double maximum) {
  return !v || (std::isfinite(*v) && *v >= minimum && *v <= maximum);
}

bool changedTo(const std::optional<bool>& before, const std::optional<bool>& after, bool from, bool to) {
  return before == from && after == to;
}

}  // namespace

json::Json ScreenEnvironment::Display::toJson() const {
  return json::Writer()
      .set(kBuiltIn, builtIn)
      .set(kActive, active)
      .set(kAsleep, asleep)
      .set(kPixelWidth, pixelWidth)
      .set(kPixelHeight, pixelHeight)
      .take();
}

ScreenEnvironment::Display ScreenEnvironment::Display::fromJson(const json::Json& j) {
  json::Reader r(j);
  return Display{r.required<bool>(kBuiltIn), r.required<bool>(kActive), r.required<bool>(kAsleep),
                 r.required<std::int64_t>(kPixelWidth), r.required<std::int64_t>(kPixelHeight)};
}

bool ScreenEnvironment::diagnosticValid() const {
  if (version != kVersion) return false;
  if (closedLidProtectionStatus &&
      std::find(kClosedLidProtectionStatuses.begin(), kClosedLidProtectionStatuses.end(),
                *closedLidProtectionStatus) == kClosedLidProtectionStatuses.end())
    return false;
  if (!absentOrWithin<std::int64_t>(closedLidHelperRegistration, 0, kMaximumHelperRegistration)) return false;
  if (!absentOrWithin<std::int64_t>(onlineDisplayCount, 0, kMaximumDisplayCount)) return false;
  if (displays) {
    if (displays->size() > kMaximumDisplays) return false;
    for (const auto& d : *displays)
      if (d.pixelWidth < 0 || d.pixelWidth > kMaximumPixels || d.pixelHeight < 0 || d.pixelHeight > kMaximumPixels)
        return false;
  }
  return absentOrFiniteWithin(keepAwakePulseAgeMS, 0, kMaximumPulseAgeMS) &&
         absentOrFiniteWithin(keepAwakePulseIntervalMS, kMinimumPulseIntervalMS, kMaximumPulseIntervalMS);
}

std::optional<bool> ScreenEnvironment::requiresRemoteScreen() const {
  if (version != kVersion) return std::nullopt;
  switch (lid) {
    case Lid::closed: return true;
    case Lid::open: return false;
    case Lid::notPresent:
      if (!hasOnlineDisplay) return std::nullopt;
      return !*hasOnlineDisplay;
    case Lid::unknown: return std::nullopt;
  }
  return std::nullopt;
}

bool ScreenEnvironment::indicatesDeparture(const std::optional<ScreenEnvironment>& previous) const {
  if (!previous || version != kVersion || previous->version != kVersion) return false;
  if (changedTo(previous->onExternalPower, onExternalPower, true, false)) return true;
  if (previous->onlineDisplayCount && onlineDisplayCount && *onlineDisplayCount < *previous->onlineDisplayCount)
    return true;
  return changedTo(previous->hasOnlineDisplay, hasOnlineDisplay, true, false);
}

bool ScreenEnvironment::indicatesArrival(const std::optional<ScreenEnvironment>& previous) const {
  if (!previous || version != kVersion || previous->version != kVersion) return false;
  if (changedTo(previous->onExternalPower, onExternalPower, false, true)) return true;
  if (previous->lid == Lid::closed && lid == Lid::open) return true;
  if (previous->onlineDisplayCount && onlineDisplayCount && *onlineDisplayCount > *previous->onlineDisplayCount)
    return true;
  return changedTo(previous->hasOnlineDisplay, hasOnlineDisplay, false, true);
}

bool ScreenEnvironment::restartsCaptureRecovery(const std::optional<ScreenEnvironment>& previous) const {
  if (!previous) return true;
  return lid != previous->lid || onExternalPower != previous->onExternalPower ||
         hasOnlineDisplay != previous->hasOnlineDisplay || onlineDisplayCount != previous->onlineDisplayCount;
}

std::string_view ScreenEnvironment::status() const {
  if (version != kVersion) return kStatusUnavailable;
  switch (lid) {
    case Lid::open: return kStatusLidOpen;
    case Lid::closed: return kStatusLidClosed;
    case Lid::notPresent:
      if (!hasOnlineDisplay) return kStatusUnavailable;
      return *hasOnlineDisplay ? kStatusDisplayConnected : kStatusNoDisplay;
    case Lid::unknown: return kStatusUnavailable;
  }
  return kStatusUnavailable;
}

json::Json ScreenEnvironment::toJson() const {
  return json::Writer()
      .set(kEnvironmentVersionKey, version)
      .set(kLid, lid)
      .set(kHasOnlineDisplay, hasOnlineDisplay)
      .set(kOnlineDisplayCount, onlineDisplayCount)
      .set(kOnExternalPower, onExternalPower)
      .set(kDisplays, displays)
      .set(kDisplaysTruncated, displaysTruncated)
      .set(kAutomaticLidKeepAwake, automaticLidKeepAwake)
      .set(kKeepAwakeActive, keepAwakeActive)
      .set(kKeepAwakePulseAgeMS, keepAwakePulseAgeMS)
      .set(kKeepAwakePulseIntervalMS, keepAwakePulseIntervalMS)
      .set(kKeepAwakePulseSucceeded, keepAwakePulseSucceeded)
      .set(kClosedLidSleepOverrideActive, closedLidSleepOverrideActive)
      .set(kClosedLidProtectionRequested, closedLidProtectionRequested)
      .set(kClosedLidProtectionStatus, closedLidProtectionStatus)
      .set(kClosedLidHelperRegistration, closedLidHelperRegistration)
      .set(kSystemSleepDisabled, systemSleepDisabled)
      .set(kClamshellCausesSleep, clamshellCausesSleep)
      .take();
}

ScreenEnvironment ScreenEnvironment::fromJson(const json::Json& j) {
  json::Reader r(j);
  ScreenEnvironment e(r.required<Lid>(kLid), r.optional<bool>(kHasOnlineDisplay),
                      r.optional<std::int64_t>(kOnlineDisplayCount), r.optional<bool>(kOnExternalPower),
                      r.optional<std::vector<Display>>(kDisplays), r.optional<bool>(kDisplaysTruncated));
  e.version = r.required<std::int64_t>(kEnvironmentVersionKey);
  e.automaticLidKeepAwake = r.optional<bool>(kAutomaticLidKeepAwake);
  e.keepAwakeActive = r.optional<bool>(kKeepAwakeActive);
  e.keepAwakePulseAgeMS = r.optional<double>(kKeepAwakePulseAgeMS);
  e.keepAwakePulseIntervalMS = r.optional<double>(kKeepAwakePulseIntervalMS);
  e.keepAwakePulseSucceeded = r.optional<bool>(kKeepAwakePulseSucceeded);
  e.closedLidSleepOverrideActive = r.optional<bool>(kClosedLidSleepOverrideActive);
  e.closedLidProtectionRequested = r.optional<bool>(kClosedLidProtectionRequested);
  e.closedLidProtectionStatus = r.optional<std::string>(kClosedLidProtectionStatus);
  e.closedLidHelperRegistration = r.optional<std::int64_t>(kClosedLidHelperRegistration);
  e.systemSleepDisabled = r.optional<bool>(kSystemSleepDisabled);
  e.clamshellCausesSleep = r.optional<bool>(kClamshellCausesSleep);
  return e;
}

}  // namespace quandrel
