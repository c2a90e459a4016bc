#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/handoff_edge.h"
#include "runtime/json.h"

namespace quandrel {

// The cell of a paired machine on the workspace grid around this machine,
// which sits at column 0, row 0 (negative columns to the left, negative rows
// above). Only valid placements exist: both numbers within -32...32 and not
// both 0.
//
// Text form (also the JSON form, a single string): the name of one of the
// fourteen named cells, or "cell:<column>:<row>" in plain decimal.
class DevicePlacement {
public:
  static constexpr std::int64_t kLimit = 32;

  // Nothing unless both lie within -32...32 and are not both 0.
  static constexpr std::optional<DevicePlacement> make(std::int64_t column, std::int64_t row) {
    if (column < -kLimit || column > kLimit || row < -kLimit || row > kLimit) return std::nullopt;
    if (column == 0 && row == 0) return std::nullopt;
    return DevicePlacement(column, row);
  }

  // The fourteen named cells.
  static const DevicePlacement topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight, topFarLeft,
      topFarRight, farLeft, farRight, bottomFarLeft, bottomFarRight;
  // Exactly the fourteen named cells, in the order above.
  static const std::array<DevicePlacement, 14> allCases;

  constexpr std::int64_t column() const { return column_; }
  constexpr std::int64_t row() const { return row_; }

  // The name of a named cell, else "cell:<column>:<row>" (e.g. "cell:3:-1").
  std::string rawValue() const;
  // A name (exact, case-sensitive) or "cell:<c>:<r>" where runs of ":" and ":"
  // at either end count as one separator or none, and each number is decimal
  // with an optional "+" or "-". Nothing for any other text or an invalid cell.
  static std::optional<DevicePlacement> fromRawValue(std::string_view text);

  // The English label, the key under which the views look up the localised
  // text: the named cell's label, or "Position %d, %d" for any other cell.
  std::string_view labelKey() const;
  // The label for the views: `localize` maps an English key to the active
  // language's text (identity when not given); the position format is then
  // filled with column and row.
  std::string label(const std::function<std::string(std::string_view)>& localize = {}) const;
  // The name of the arrow symbol pointing toward the cell ("arrow.up.left", "arrow.right").
  std::string systemImage() const;
  // This machine's screen edge that faces the cell.
  HandoffEdge fallbackEdge() const;
  // The cell of this machine as seen from the peer.
  DevicePlacement opposite() const { return DevicePlacement(-column_, -row_); }
  // The nearest named cell: column clamped to -2...2, row replaced by its sign.
  DevicePlacement legacyPlacement() const;

  friend constexpr bool operator==(const DevicePlacement&, const DevicePlacement&) = default;

  json::Json toJson() const;
  // DecodeError "Invalid workspace placement" for a string that does not parse.
  static DevicePlacement fromJson(const json::Json& j);

private:
  constexpr DevicePlacement(std::int64_t column, std::int64_t row) : column_(column), row_(row) {}

  std::int64_t column_;
  std::int64_t row_;
};

inline constexpr DevicePlacement DevicePlacement::topLeft{-1, -1};
inline constexpr DevicePlacement DevicePlacement::top{0, -1};
inline constexpr DevicePlacement DevicePlacement::topRight{1, -1};
inline constexpr DevicePlacement DevicePlacement::left{-1, 0};
inline constexpr DevicePlacement DevicePlacement::right{1, 0};
inline constexpr DevicePlacement DevicePlacement::bottomLeft{-1, 1};
inline constexpr DevicePlacement DevicePlacement::bottom{0, 1};
inline constexpr DevicePlacement DevicePlacement::bottomRight{1, 1};
inline constexpr DevicePlacement DevicePlacement::topFarLeft{-2, -1};
inline constexpr DevicePlacement DevicePlacement::topFarRight{2, -1};
inline constexpr DevicePlacement DevicePlacement::farLeft{-2, 0};
inline constexpr DevicePlacement DevicePlacement::farRight{2, 0};
inline constexpr DevicePlacement DevicePlacement::bottomFarLeft{-2, 1};
inline constexpr DevicePlacement DevicePlacement::bottomFarRight{2, 1};
inline constexpr std::array<DevicePlacement, 14> DevicePlacement::allCases{
    topLeft, top,         topRight, left,     right,    bottomLeft,    bottom,
    bottomRight, topFarLeft, topFarRight, farLeft, farRight, bottomFarLeft, bottomFarRight};

}  // namespace quandrel

template <>
struct std::hash<quandrel::DevicePlacement> {
  std::size_t operator()(const quandrel::DevicePlacement& p) const noexcept {
    return std::hash<std::int64_t>()(p.column() * 65 + p.row());
  }
};
