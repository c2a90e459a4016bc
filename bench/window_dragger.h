#pragma once

// A program's own window resized back and forth, for the whole-program
// benchmarks that measure a path with that program's main queue busy: the
// window manager gives the window each size, and the program lays it out
// and repaints it on its main queue, as when a person drags its edge.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::bench {

// Resizes `window` of `display` on a thread of its own, one size every
// 8 ms, for as long as this lives.
class WindowDragger {
public:
  WindowDragger(const std::string& display, xcb_window_t window) : client_(display) {
    if (!client_.ok() || window == XCB_WINDOW_NONE) return;
    drag_ = std::jthread([this, window](std::stop_token stop) {
      for (std::uint32_t step = 0; !stop.stop_requested(); ++step) {
        const std::uint32_t size[] = {step % 2 == 0 ? 900u : 700u, step % 2 == 0 ? 700u : 560u};
        xcb_configure_window(client_.get(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        client_.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
      }
    });
  }
  bool ok() const { return drag_.joinable(); }

private:
  testing::XClient client_;
  std::jthread drag_;
};

}  // namespace quandrel::bench
