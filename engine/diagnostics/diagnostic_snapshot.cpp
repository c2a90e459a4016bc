#include "engine/diagnostics/diagnostic_snapshot.h"

#include <charconv>

namespace quandrel {

namespace {
constexpr std::string_view kBuildKey = "build";
constexpr std::string_view kModeKey = "mode";
constexpr std::string_view kFlagsKey = "flags";
constexpr std::string_view kInputKey = "input";
constexpr std::string_view kSharedWindowsKey = "sharedWindows";
constexpr std::string_view kEnvironmentKey = "environment";
constexpr std::string_view kProximityKey = "proximity";
}  // namespace

std::int64_t DiagnosticSnapshot::reportedBuild(std::optional<std::string_view> text) {
  if (!text || text->empty()) return 0;
  std::int64_t build = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, build);
  if (error != std::errc() || stop != end) return 0;
  if (build < 0 || build > kMaximumBuild) return 0;
  return build;
}

bool DiagnosticSnapshot::valid() const {
  if (build < 0 || build > kMaximumBuild) return false;
  if (input && !input->valid()) return false;
  if (sharedWindows && !sharedWindows->valid()) return false;
  if (environment && !environment->diagnosticValid()) return false;
  if (proximity && !proximity->valid()) return false;
  return true;
}

json::Json DiagnosticSnapshot::toJson() const {
  return json::Writer()
      .set(kBuildKey, build)
      .set(kModeKey, mode)
      .set(kFlagsKey, flags)
      .set(kInputKey, input)
      .set(kSharedWindowsKey, sharedWindows)
      .set(kEnvironmentKey, environment)
      .set(kProximityKey, proximity)
      .take();
}

DiagnosticSnapshot DiagnosticSnapshot::fromJson(const json::Json& j) {
  json::Reader reader(j);
  DiagnosticSnapshot snapshot;
  snapshot.build = reader.required<std::int64_t>(kBuildKey);
  snapshot.mode = reader.required<ScreenHandoffMode>(kModeKey);
  snapshot.flags = reader.required<std::set<DiagnosticFlag>>(kFlagsKey);
  snapshot.input = reader.optional<InputDiagnosticSnapshot>(kInputKey);
  snapshot.sharedWindows = reader.optional<SharedWindowDiagnosticSnapshot>(kSharedWindowsKey);
  snapshot.environment = reader.optional<ScreenEnvironment>(kEnvironmentKey);
  snapshot.proximity = reader.optional<ProximityDiagnosticSnapshot>(kProximityKey);
  return snapshot;
}

}  // namespace quandrel
