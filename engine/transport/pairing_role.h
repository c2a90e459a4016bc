#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The role a device offers in PIN pairing. A connection card may carry it;
// any other raw text there makes the card unreadable.
enum class PairingRole { primary, secondary, equal };

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::PairingRole> {
  static constexpr std::array<std::pair<PairingRole, std::string_view>, 3> table{{
      {PairingRole::primary, "primary"},
      {PairingRole::secondary, "secondary"},
      {PairingRole::equal, "equal"},
  }};
};
