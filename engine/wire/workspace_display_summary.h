#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/json.h"

namespace quandrel {

// One display of a computer as a cell of that computer's own display grid, as sent in
// the "attachedDisplays" list of "workspaceDisplay". Reading runs no check;
// receivers apply `valid` to the whole list before storing it.
//
// JSON: "column" and "row" required; "name" and "builtIn" written only when
// present.
struct WorkspaceDisplaySummary {
  static constexpr std::size_t kMaximumCount = 16;
  static constexpr std::int64_t kMaximumCell = 32;  // |column| and |row|
  static constexpr std::size_t kMaximumNameBytes = 512;

  std::int64_t column = 0;
  std::int64_t row = 0;
  std::optional<std::string> name;
  std::optional<bool> builtIn;

  // The name to show for this display: `name` for an external display
  // (builtIn present and false) with a non-empty name, else the owner's name.
  std::string title(std::string_view owner) const;

  // True for 1 to 16 summaries with column and row within -32...32, names of
  // at most 512 UTF-8 bytes without control or format characters, no two in
  // one cell, and one at column 0, row 0.
  static bool valid(std::span<const WorkspaceDisplaySummary> summaries);

  friend bool operator==(const WorkspaceDisplaySummary&, const WorkspaceDisplaySummary&) = default;

  json::Json toJson() const;
  static WorkspaceDisplaySummary fromJson(const json::Json& j);
};

}  // namespace quandrel
