#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The source display's edge through which the pointer leaves; the target
// display lies beyond it. Also the side on which a paired computer lies, and the
// wire's "handoffEdge" field; its JSON form is the raw string.
enum class HandoffEdge { left, right, top, bottom };

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::HandoffEdge> {
  static constexpr std::array<std::pair<HandoffEdge, std::string_view>, 4> table{{
      {HandoffEdge::left, "left"},
      {HandoffEdge::right, "right"},
      {HandoffEdge::top, "top"},
      {HandoffEdge::bottom, "bottom"},
  }};
};

namespace quandrel {

// The four edges in declaration order.
inline constexpr std::array<HandoffEdge, 4> kAllHandoffEdges = json::allCases<HandoffEdge>();

inline constexpr std::string_view rawValue(HandoffEdge edge) { return json::enumToString(edge); }

// Exactly "left", "right", "top" or "bottom" (case-sensitive); anything else gives nothing.
inline constexpr std::optional<HandoffEdge> handoffEdgeFromRawValue(std::string_view text) {
  return json::enumFromString<HandoffEdge>(text);
}

// Left and right swap, top and bottom swap.
inline constexpr HandoffEdge opposite(HandoffEdge edge) {
  switch (edge) {
    case HandoffEdge::left: return HandoffEdge::right;
    case HandoffEdge::right: return HandoffEdge::left;
    case HandoffEdge::top: return HandoffEdge::bottom;
    case HandoffEdge::bottom: return HandoffEdge::top;
  }
  return edge;
}

}  // namespace quandrel
