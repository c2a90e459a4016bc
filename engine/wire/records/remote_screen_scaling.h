#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// How a peer's screen is fitted into the viewer. JSON: its raw text ("fit",
// "original"); any other text fails the reading.
enum class RemoteScreenScaling { fit, original };

// The English label, also the key under which the views look up the localised text.
constexpr std::string_view label(RemoteScreenScaling scaling) {
  return scaling == RemoteScreenScaling::fit ? "Fit screen" : "Original size, centered";
}

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::RemoteScreenScaling> {
  static constexpr std::array<std::pair<RemoteScreenScaling, std::string_view>, 2> table{{
      {RemoteScreenScaling::fit, "fit"},
      {RemoteScreenScaling::original, "original"},
  }};
};
