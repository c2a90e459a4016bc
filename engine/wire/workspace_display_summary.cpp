#include "engine/wire/workspace_display_summary.h"

#include <set>
#include <utility>

#include "runtime/unicode.h"

namespace quandrel {

namespace {
constexpr std::string_view kColumn = "column";
constexpr std::string_view kRow = "row";
constexpr std::string_view kDisplayName = "name";
constexpr std::string_view kDisplayBuiltIn = "builtIn";

bool validName(const std::string& name) {
  if (name.size() > WorkspaceDisplaySummary::kMaximumNameBytes) return false;
  // A name that is not text at all cannot be shown as plain text either.
  return isValidUtf8(name) && !containsControlCharacter(name);
}
}  // namespace

std::string WorkspaceDisplaySummary::title(std::string_view owner) const {
  if (builtIn == false && name && !name->empty()) return *name;
  return std::string(owner);
}

bool WorkspaceDisplaySummary::valid(std::span<const WorkspaceDisplaySummary> summaries) {
  if (summaries.size() > kMaximumCount) return false;
  for (const auto& summary : summaries) {
    if (summary.column < -kMaximumCell || summary.column > kMaximumCell) return false;
    if (summary.row < -kMaximumCell || summary.row > kMaximumCell) return false;
    if (summary.name && !validName(*summary.name)) return false;
  }
  std::set<std::pair<std::int64_t, std::int64_t>> cells;
  bool hasOrigin = false;
  for (const auto& summary : summaries) {
    cells.emplace(summary.column, summary.row);
    hasOrigin = hasOrigin || (summary.column == 0 && summary.row == 0);
  }
  if (summaries.empty() || cells.size() < summaries.size()) return false;
  return hasOrigin;
}

json::Json WorkspaceDisplaySummary::toJson() const {
  json::Writer w;
  w.set(kColumn, column).set(kRow, row).set(kDisplayName, name).set(kDisplayBuiltIn, builtIn);
  return w.take();
}

WorkspaceDisplaySummary WorkspaceDisplaySummary::fromJson(const json::Json& j) {
  json::Reader r(j);
  WorkspaceDisplaySummary summary;
  summary.column = r.required<std::int64_t>(kColumn);
  summary.row = r.required<std::int64_t>(kRow);
  summary.name = r.optional<std::string>(kDisplayName);
  summary.builtIn = r.optional<bool>(kDisplayBuiltIn);
  return summary;
}

}  // namespace quandrel
