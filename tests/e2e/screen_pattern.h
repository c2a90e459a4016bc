#pragma once

// A window of another program covering a display, painted in known colours,
// and the colour a display shows at a point: what the remote screen tests and
// the glass-to-glass benchmark draw on one side and read on the other.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::testing {

class PatternWindow {
public:
  PatternWindow(const std::string& display, int width, int height) : client_(display) {
    if (!client_.ok()) return;
    xcb_connection_t* c = client_.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window_ = xcb_generate_id(c);
    const std::uint32_t overrideRedirect[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, client_.root(), 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, overrideRedirect);
    xcb_map_window(c, window_);
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window_, 0, nullptr);
    client_.sync();
  }

  bool ok() const { return window_ != XCB_WINDOW_NONE && client_.ok(); }

  // In front of every other window, as the window a person works in is.
  void raise() {
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(client_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    client_.sync();
  }

  // Fills a rectangle with `rgb` (0xRRGGBB); with `wait` returns once the
  // server has drawn it.
  void fill(int x, int y, int width, int height, std::uint32_t rgb, bool wait = true) {
    xcb_connection_t* c = client_.get();
    xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t area{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, window_, gc_, 1, &area);
    if (wait) {
      client_.sync();
    } else {
      xcb_flush(c);
    }
  }

  // Moves the whole picture up by `rows` rows, as a scrolling window does,
  // and fills the rows that come in at the bottom with `rgb`; returns once
  // sent (not waiting for the server).
  void scrollUp(int width, int height, int rows, std::uint32_t rgb) {
    xcb_connection_t* c = client_.get();
    xcb_copy_area(c, window_, window_, gc_, 0, static_cast<std::int16_t>(rows), 0, 0, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(height - rows));
    fill(0, height - rows, width, rows, rgb, false);
  }

private:
  XClient client_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_gcontext_t gc_ = 0;
};

// The colour (0xRRGGBB) the display shows at a point, as a screenshot of it
// would; nothing when it cannot be read.
inline std::optional<std::uint32_t> colourAt(const XClient& client, int x, int y) {
  auto* reply = xcb_get_image_reply(client.get(),
                                    xcb_get_image(client.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, client.root(),
                                                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
                                    nullptr);
  if (reply == nullptr) return std::nullopt;
  const std::uint8_t* bgrx = xcb_get_image_data(reply);
  const std::uint32_t rgb = (std::uint32_t{bgrx[2]} << 16) | (std::uint32_t{bgrx[1]} << 8) | bgrx[0];
  std::free(reply);
  return rgb;
}

// Whether two colours are within `tolerance` on every channel.
inline bool coloursNear(std::uint32_t shown, std::uint32_t drawn, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int difference = static_cast<int>((shown >> shift) & 0xff) - static_cast<int>((drawn >> shift) & 0xff);
    if (std::abs(difference) > tolerance) return false;
  }
  return true;
}

// A screen divided into four by four cells of one colour each (0xRRGGBB,
// row by row): what a test paints on one display to recognise it on the other.
struct CellPattern {
  static constexpr int kColumns = 4;
  static constexpr int kRows = 4;
  using Palette = std::array<std::uint32_t, kColumns * kRows>;

  int width = 0;
  int height = 0;

  int cellX(int cell) const { return (cell % kColumns) * width / kColumns; }
  int cellY(int cell) const { return (cell / kColumns) * height / kRows; }

  // Paints `palette` over the whole of `window`.
  void paint(PatternWindow& window, const Palette& palette) const {
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
      window.fill(cellX(cell), cellY(cell), width / kColumns, height / kRows, palette[cell]);
    }
  }

  // Whether the display shows `palette`: the centre of every cell within
  // `tolerance` on every channel.
  bool shows(const XClient& client, const Palette& palette, int tolerance) const {
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
      const auto colour = colourAt(client, cellX(cell) + width / kColumns / 2, cellY(cell) + height / kRows / 2);
      if (!colour || !coloursNear(*colour, palette[cell], tolerance)) return false;
    }
    return true;
  }
};

}  // namespace quandrel::testing
