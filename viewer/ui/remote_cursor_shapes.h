#pragma once

#include <optional>

#include <QCursor>

#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/records/remote_system_cursor_style.h"

namespace quandrel {

// Turns a peer's cursor appearance into a cursor of this desktop: a standard
// style becomes the matching Qt cursor shape (its image is ignored), any other
// appearance an image cursor with the appearance's hot spot. GUI thread only
// (cursors need the application object).
struct RemoteCursorShapes {
  // The largest image side accepted, in pixels: 256 points at up to four
  // pixels per point. Larger images are refused from their header, before
  // any pixel is decoded.
  static constexpr int kMaximumPixelSide = 1024;

  // The Qt shape shown for a standard style. Styles the desktop has no
  // cursor of its own for (the contextual-menu arrow) show the arrow.
  static Qt::CursorShape shape(RemoteSystemCursorStyle style);

  // The cursor for `appearance`; nothing when the appearance is not valid,
  // or carries no standard style and its image is not a PNG of at most
  // kMaximumPixelSide per side that decodes.
  static std::optional<QCursor> cursor(const RemoteCursorAppearance& appearance);
};

}  // namespace quandrel
