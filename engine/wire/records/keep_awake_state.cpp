#include "engine/wire/records/keep_awake_state.h"

#include <string_view>

namespace quandrel {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kRevision = "revision";
constexpr std::string_view kConfigured = "configured";
constexpr std::string_view kAutomaticLid = "automaticLid";
constexpr std::string_view kManualEnabled = "manualEnabled";

}  // namespace

json::Json KeepAwakeState::toJson() const {
  return json::Writer()
      .set(kVersionKey, version)
      .set(kEnabled, enabled_)
      .set(kRevision, revision_)
      .set(kConfigured, configured_)
      .set(kAutomaticLid, automaticLid)
      .set(kManualEnabled, manualEnabled)
      .take();
}

KeepAwakeState KeepAwakeState::fromJson(const json::Json& j) {
  json::Reader r(j);
  auto version = r.required<std::int64_t>(kVersionKey);
  KeepAwakeState state(r.required<bool>(kEnabled), r.required<Uuid>(kRevision), r.required<bool>(kConfigured),
                       r.optional<bool>(kAutomaticLid), r.optional<bool>(kManualEnabled));
  state.version = version;
  return state;
}

}  // namespace quandrel
