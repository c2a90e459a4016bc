#pragma once

#include <cstdint>
#include <optional>

#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The keep-awake setting of one machine as that machine publishes it. A peer
// that wants to change it names the revision it has seen; the owner accepts
// the change only while that revision is still current.
//
// JSON: "version", "enabled", "revision" (UUID text), "configured" always
// written and required; "automaticLid" and "manualEnabled" written only when
// present. Decoding accepts any version; users check isValid().
class KeepAwakeState {
public:
  static constexpr std::int64_t kVersion = 1;

  // Version 1. Without the last two arguments both fields are absent.
  KeepAwakeState(bool enabled, Uuid revision, bool configured, std::optional<bool> automaticLid = std::nullopt,
                 std::optional<bool> manualEnabled = std::nullopt)
      : automaticLid(automaticLid), manualEnabled(manualEnabled), enabled_(enabled), revision_(revision),
        configured_(configured) {}

  std::int64_t version = kVersion;
  // Present and true while at least one peer holds an automatic closed-lid claim.
  std::optional<bool> automaticLid;
  // Present only together with automaticLid: the machine's own persisted setting.
  std::optional<bool> manualEnabled;

  bool enabled() const { return enabled_; }
  const Uuid& revision() const { return revision_; }
  // The machine has a setting of its own (persisted, or an automatic claim).
  bool configured() const { return configured_; }

  // True exactly when the version is 1.
  bool isValid() const { return version == kVersion; }
  // The owner's own setting as a receiver uses it: manualEnabled when present, else enabled.
  bool effectiveManualEnabled() const { return manualEnabled.value_or(enabled_); }

  // Field by field; an absent optional equals only an absent one.
  friend bool operator==(const KeepAwakeState&, const KeepAwakeState&) = default;

  json::Json toJson() const;
  static KeepAwakeState fromJson(const json::Json& j);

private:
  bool enabled_;
  Uuid revision_;
  bool configured_;
};

}  // namespace quandrel
