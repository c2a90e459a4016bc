#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "engine/video/remote_frame_source.h"
#include "engine/wire/records/display_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// The capture source of one window stream: a RemoteFrameSource bound to one
// window, whose codec can be stepped down and whose capture size follows the
// window.
//
// Threads: as RemoteFrameSource; every call returns at once.
class WindowFrameSource : public RemoteFrameSource {
public:
  // HEVC is no longer used.
  virtual void disableHEVC() = 0;
  // Every later frame is JPEG.
  virtual void fallBackToJPEG() = 0;
  // Captures at the size of `bounds` (points; width and height only).
  virtual void resizeWindow(const DisplayPacket& bounds) = 0;
  // Leaves these child windows out of the picture (they are streamed on
  // their own, so the viewer shows them once); replaces the last set.
  virtual void leaveOutChildWindows(std::set<std::uint32_t> windows) { (void)windows; }
};

// What a window stream captures.
struct WindowStreamRequest {
  Uuid peer;
  Uuid session;
  std::uint32_t window = 0;
  // Leave the window's dialogs, popups and menus out.
  bool excludeChildWindows = false;

  friend bool operator==(const WindowStreamRequest&, const WindowStreamRequest&) = default;
};

// Makes the source of one window stream; null when this machine cannot
// capture. Called on the main queue.
using WindowSourceFactory = std::function<std::shared_ptr<WindowFrameSource>(const WindowStreamRequest& request)>;

}  // namespace quandrel
