#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The picture quality a viewer asks for; each stands for a capture profile.
// Stored in peer preferences and sent on the wire by its raw string.
enum class RemoteViewQuality { dataSaver, balanced, best };

// The user texts of a quality: its name in the quality picker and one line
// describing when to choose it.
std::string_view label(RemoteViewQuality quality);
std::string_view detail(RemoteViewQuality quality);

}  // namespace quandrel

namespace quandrel::json {

template <>
struct EnumStrings<RemoteViewQuality> {
  static constexpr std::array<std::pair<RemoteViewQuality, std::string_view>, 3> table{{
      {RemoteViewQuality::dataSaver, "dataSaver"},
      {RemoteViewQuality::balanced, "balanced"},
      {RemoteViewQuality::best, "best"},
  }};
};

}  // namespace quandrel::json
