#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The encoding of a remote view frame's data. The declared order is part of
// the binary frame record, which writes a codec as its position (0, 1, 2).
enum class RemoteViewCodec { jpeg, h264, hevc };

}  // namespace quandrel

namespace quandrel::json {

template <>
struct EnumStrings<RemoteViewCodec> {
  static constexpr std::array<std::pair<RemoteViewCodec, std::string_view>, 3> table{{
      {RemoteViewCodec::jpeg, "jpeg"},
      {RemoteViewCodec::h264, "h264"},
      {RemoteViewCodec::hevc, "hevc"},
  }};
};

}  // namespace quandrel::json
