#pragma once

#include <memory>
#include <mutex>

#include "platform/cursor_shape_source.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// CursorShapeSource through XFixes (GetCursorImageAndName): the picture the
// server shows for the pointer now, with the name a cursor theme gave it
// (empty for unnamed cursors). Its PNG is made from a copy of the pixels.
//
// Threads: any thread; one round trip on `connection` per reading (two on
// the first reading of a link, which announces this client's XFixes
// version). Nothing while the display is gone.
class CursorShapeSourceXcb final : public CursorShapeSource {
public:
  // Unavailable when the display has no XFixes.
  static Created<CursorShapeSourceXcb> make(std::shared_ptr<XcbConnection> connection);

  std::optional<Sample> current() override;

private:
  explicit CursorShapeSourceXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}
  // Announces XFixes 4.0 once per link (the server answers cursor requests
  // only after a version was announced).
  bool announce(const std::shared_ptr<XcbLink>& link);

  const std::shared_ptr<XcbConnection> connection_;
  std::mutex mutex_;
  std::weak_ptr<XcbLink> announced_;
};

}  // namespace quandrel::platform
