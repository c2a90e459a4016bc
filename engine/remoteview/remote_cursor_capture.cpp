#include "engine/remoteview/remote_cursor_capture.h"

#include <array>
#include <vector>
#include <utility>

namespace quandrel {

namespace {

using Style = RemoteSystemCursorStyle;

// Cursor-theme names of the standard pictures (the classic X cursor-font
// names and the CSS names of freedesktop themes), in the styles'
// declaration order. The four-way move arrows ("fleur", "move") and other
// pictures with no standard counterpart travel as images.
struct StandardNames {
  Style style;
  std::vector<std::string_view> names;
};

const std::array<StandardNames, 12>& standardNames() {
  static const std::array<StandardNames, 12> table{{
      {Style::arrow, {"left_ptr", "default", "arrow", "top_left_arrow", "left_arrow"}},
      {Style::pointingHand, {"hand2", "pointer", "hand1", "hand", "pointing_hand"}},
      {Style::iBeam, {"xterm", "text", "ibeam"}},
      {Style::crosshair, {"crosshair", "cross", "tcross"}},
      {Style::openHand, {"grab", "openhand", "hand-open"}},
      {Style::closedHand, {"grabbing", "closedhand", "hand-closed"}},
      {Style::resizeLeftRight, {"sb_h_double_arrow", "h_double_arrow", "ew-resize", "col-resize", "size_hor"}},
      {Style::resizeUpDown, {"sb_v_double_arrow", "v_double_arrow", "ns-resize", "row-resize", "size_ver"}},
      {Style::operationNotAllowed, {"not-allowed", "crossed_circle", "forbidden", "no-drop", "dnd-no-drop"}},
      {Style::contextualMenu, {"context-menu"}},
      {Style::dragCopy, {"copy", "dnd-copy"}},
      {Style::dragLink, {"alias", "link", "dnd-link"}},
  }};
  return table;
}

constexpr std::int64_t kMaximumSide = 256;

bool sameShape(const platform::CursorShapeSource::Sample& cursor, const RemoteCursorAppearance& previous) {
  return double(cursor.width) == previous.width && double(cursor.height) == previous.height &&
         double(cursor.hotX) == previous.hotX && double(cursor.hotY) == previous.hotY;
}

std::optional<RemoteCursorAppearance> appearance(const platform::CursorShapeSource::Sample& cursor,
                                                 std::optional<Style> style) {
  if (cursor.width < 1 || cursor.width > kMaximumSide || cursor.height < 1 || cursor.height > kMaximumSide) {
    return std::nullopt;
  }
  if (!cursor.png) return std::nullopt;
  std::optional<Bytes> png = cursor.png(RemoteCursorAppearance::kMaximumImageBytes);
  if (!png || png->size() > RemoteCursorAppearance::kMaximumImageBytes) return std::nullopt;
  RemoteCursorAppearance made{.image = std::move(*png),
                              .width = double(cursor.width),
                              .height = double(cursor.height),
                              .hotX = double(cursor.hotX),
                              .hotY = double(cursor.hotY),
                              .systemStyle = style};
  if (!made.isValid()) return std::nullopt;
  return made;
}

}  // namespace

RemoteCursorCapture::RemoteCursorCapture(std::unique_ptr<platform::CursorShapeSource> source)
    : source_(std::move(source)) {}

std::optional<RemoteCursorAppearance> RemoteCursorCapture::current() { return current(std::nullopt); }

std::optional<RemoteCursorAppearance> RemoteCursorCapture::current(
    const std::optional<RemoteCursorAppearance>& previous) {
  if (!source_) return std::nullopt;
  return sample(source_->current(), previous);
}

std::optional<RemoteCursorAppearance> RemoteCursorCapture::sample(
    const std::optional<platform::CursorShapeSource::Sample>& cursor,
    const std::optional<RemoteCursorAppearance>& previous) {
  if (!cursor) return std::nullopt;
  const std::optional<Style> style = systemStyle(cursor->name);
  if (style && previous && previous->systemStyle == style && sameShape(*cursor, *previous)) return std::nullopt;
  return appearance(*cursor, style);
}

std::optional<RemoteSystemCursorStyle> RemoteCursorCapture::systemStyle(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& entry : standardNames()) {
    for (std::string_view candidate : entry.names) {
      if (candidate == name) return entry.style;
    }
  }
  return std::nullopt;
}

}  // namespace quandrel
