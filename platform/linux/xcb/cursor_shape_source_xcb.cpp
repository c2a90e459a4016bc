#include "platform/linux/xcb/cursor_shape_source_xcb.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <vector>

#include "platform/linux/xcb/cursor_png.h"

namespace quandrel::platform {

Created<CursorShapeSourceXcb> CursorShapeSourceXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  const auto* xfixes = (*link)->extension(&xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) {
    return std::unexpected(PlatformError::unavailable("the X display has no XFixes"));
  }
  return std::unique_ptr<CursorShapeSourceXcb>(new CursorShapeSourceXcb(std::move(connection)));
}

bool CursorShapeSourceXcb::announce(const std::shared_ptr<XcbLink>& link) {
  std::lock_guard lock(mutex_);
  if (announced_.lock() == link) return true;
  if (!link->reply(xcb_xfixes_query_version(link->get(), 4, 0), xcb_xfixes_query_version_reply)) return false;
  announced_ = link;
  return true;
}

std::optional<CursorShapeSource::Sample> CursorShapeSourceXcb::current() {
  auto link = connection_->link();
  if (!link || !announce(link)) return std::nullopt;
  auto reply = link->reply(xcb_xfixes_get_cursor_image_and_name(link->get()),
                           xcb_xfixes_get_cursor_image_and_name_reply);
  if (!reply) return std::nullopt;
  const auto* r = reply->get();
  const auto count = static_cast<std::size_t>(r->width) * r->height;
  const int words = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(r);
  if (static_cast<std::size_t>(std::max(0, words)) < count) return std::nullopt;
  const std::uint32_t* argb = xcb_xfixes_get_cursor_image_and_name_cursor_image(r);
  const int nameLength = std::max(0, xcb_xfixes_get_cursor_image_and_name_name_length(r));
  const char* name = xcb_xfixes_get_cursor_image_and_name_name(r);

  const std::int64_t width = r->width;
  const std::int64_t height = r->height;
  auto png = [width, height, pixels = std::vector<std::uint32_t>(argb, argb + count)](std::size_t maximumBytes) {
    return encodeCursorPng(width, height, pixels, maximumBytes);
  };
  return Sample{.name = std::string(name, static_cast<std::size_t>(nameLength)),
                .width = width,
                .height = height,
                .hotX = r->xhot,
                .hotY = r->yhot,
                .png = std::move(png)};
}

}  // namespace quandrel::platform
