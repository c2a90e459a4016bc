#include "platform/linux/xcb/cursor_control_xcb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel::platform {

Created<CursorControlXcb> CursorControlXcb::make(std::shared_ptr<XcbConnection> connection) {
  if (auto link = connection->linkOrError(); !link) return std::unexpected(link.error());
  return std::unique_ptr<CursorControlXcb>(new CursorControlXcb(std::move(connection)));
}

std::optional<NativePoint> CursorControlXcb::location() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  auto pointer = link->reply(xcb_query_pointer(link->get(), link->root()), xcb_query_pointer_reply);
  // On another screen the root coordinates are not this screen's.
  if (!pointer || (*pointer)->same_screen == 0) return std::nullopt;
  return NativePoint{static_cast<double>((*pointer)->root_x), static_cast<double>((*pointer)->root_y)};
}

bool CursorControlXcb::warp(NativePoint point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  auto link = connection_->link();
  if (!link) return false;
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  const auto x = static_cast<std::int16_t>(std::round(std::clamp(point.x, kLow, kHigh)));
  const auto y = static_cast<std::int16_t>(std::round(std::clamp(point.y, kLow, kHigh)));
  return link->check(xcb_warp_pointer_checked(link->get(), XCB_NONE, link->root(), 0, 0, 0, 0, x, y)).has_value();
}

}  // namespace quandrel::platform
