#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "engine/wire/records/remote_cursor_appearance.h"
#include "platform/cursor_shape_source.h"

namespace quandrel {

// Turns the pointer picture this machine shows into a RemoteCursorAppearance
// for a peer that draws the pointer itself. The standard pictures are
// recognised by their cursor-theme name (see systemStyle) and carry their
// style beside the PNG, so the peer shows its own standard cursor; others
// travel as the PNG alone. Sizes are pixels, taken as points.
//
// Threads: one caller at a time (the main queue); the platform read and the
// PNG encoding run on the caller's thread.
class RemoteCursorCapture {
public:
  // A null `source` (the desktop offers none) samples nothing.
  explicit RemoteCursorCapture(std::unique_ptr<platform::CursorShapeSource> source);

  // The appearance of the pointer shown now; nothing when it cannot be read
  // or makes no valid appearance.
  std::optional<RemoteCursorAppearance> current();
  // As current(), but nothing as well when the pointer is unchanged since
  // `previous` (see sample).
  std::optional<RemoteCursorAppearance> current(const std::optional<RemoteCursorAppearance>& previous);

  // The appearance of `cursor` unless it is unchanged: a standard picture
  // with the same style, size and hot spot as `previous` gives nothing
  // without encoding. Any other picture is encoded on every sample (the
  // receiver of the result drops an equal appearance). Nothing as well when
  // the picture has a side outside 1...256, its PNG is longer than
  // RemoteCursorAppearance::kMaximumImageBytes or fails, or the appearance
  // is not valid.
  static std::optional<RemoteCursorAppearance> sample(const std::optional<platform::CursorShapeSource::Sample>& cursor,
                                                      const std::optional<RemoteCursorAppearance>& previous);

  // The standard style of a cursor-theme name; nothing for a name outside
  // the table (remote_cursor_capture.cpp). Where a name were listed under
  // two styles, the earlier style in declaration order would win.
  static std::optional<RemoteSystemCursorStyle> systemStyle(std::string_view name);

private:
  std::unique_ptr<platform::CursorShapeSource> source_;
};

}  // namespace quandrel
