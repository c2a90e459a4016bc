#pragma once

#include <cstddef>
#include <optional>

#include "engine/wire/records/remote_system_cursor_style.h"
#include "runtime/bytes.h"
#include "runtime/json.h"

namespace quandrel {

// How the pointer of a remote machine looks: a small PNG image with its size
// and hot spot in points and, when it is a standard cursor, which one.
// Receivers check isValid() and then show either the standard cursor or one
// made from the image; the image bytes are never inspected here.
//
// JSON: "image" (padded standard Base64), "width", "height", "hotX", "hotY"
// required; "systemStyle" written only when present, and a text outside the
// twelve raw values is a decoding error.
struct RemoteCursorAppearance {
  Bytes image;
  double width = 0;
  double height = 0;
  double hotX = 0;  // from the image's left edge
  double hotY = 0;  // from the image's top edge
  std::optional<RemoteSystemCursorStyle> systemStyle;

  // The largest accepted image, in bytes.
  static constexpr std::size_t kMaximumImageBytes = 48000;

  // 1..48000 image bytes; all four numbers finite; sides within 1...256;
  // hot spot within 0...side (on the right or bottom edge is valid).
  bool isValid() const;

  friend bool operator==(const RemoteCursorAppearance&, const RemoteCursorAppearance&) = default;

  json::Json toJson() const;
  static RemoteCursorAppearance fromJson(const json::Json& j);
};

}  // namespace quandrel
