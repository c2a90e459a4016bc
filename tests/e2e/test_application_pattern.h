#pragma once

// The pattern the tests' own application (test_application.cpp) paints its
// window with: 4 by 4 cells of known colours, row by row, each a quarter of
// the window's width and height, and its dialog: a grey window with one
// button. The tests read a shared window's pixels against them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quandrel::testing {

struct TestApplicationPattern {
  // Cells a side.
  static constexpr int kCells = 4;
  static constexpr std::size_t kCellCount = kCells * kCells;
  // The cells' colours (0xRRGGBB), row by row.
  static constexpr std::array<std::uint32_t, kCellCount> kPalette = {
      0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0xffffff, 0x202020,
      0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xc0c0c0, 0xff8000};

  // The colour at a point of a window `width` by `height` pixels, its
  // origin at the window's top left; a point beyond the last whole cell
  // (right or bottom) takes the nearest cell's colour.
  static constexpr std::uint32_t colourAt(int x, int y, int width, int height) {
    return kPalette[static_cast<std::size_t>(cell(y, height) * kCells + cell(x, width))];
  }

  // The centre of the `index`th cell along a side of `length` pixels.
  static constexpr int centre(int index, int length) { return index * (length / kCells) + length / kCells / 2; }

private:
  static constexpr int cell(int at, int length) {
    const int size = length / kCells;
    if (size <= 0 || at < 0) return 0;
    return at / size < kCells ? at / size : kCells - 1;
  }
};

// The application's dialog: `kWidth` by `kHeight` pixels of `kBackground`
// with one button, a rectangle of `kButton` at (`kButtonX`, `kButtonY`) of
// the dialog, `kButtonWidth` by `kButtonHeight` (colours 0xRRGGBB, far from
// every cell of the pattern).
struct TestApplicationDialogPattern {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  static constexpr std::uint32_t kBackground = 0x606060;
  static constexpr std::uint32_t kButton = 0x3060ff;
  static constexpr int kButtonX = 110;
  static constexpr int kButtonY = 120;
  static constexpr int kButtonWidth = 100;
  static constexpr int kButtonHeight = 40;

  static constexpr bool onButton(int x, int y) {
    return x >= kButtonX && x < kButtonX + kButtonWidth && y >= kButtonY && y < kButtonY + kButtonHeight;
  }
};

// The popup menu the right button opens where it was pressed: an
// override-redirect window of kItems items, one above the other, each in
// its own colour.
struct TestApplicationMenuPattern {
  static constexpr int kWidth = 160;
  static constexpr int kItemHeight = 30;
  static constexpr int kItems = 8;
  static constexpr int kHeight = kItemHeight * kItems;

  static constexpr std::uint32_t colourOf(int item) {
    return 0x204000u + static_cast<std::uint32_t>(item) * 0x001014u + (item % 2 == 0 ? 0x800000u : 0u);
  }
  // The item (1...kItems) at `y` of the menu, or 0.
  static constexpr int itemAt(int y) { return y < 0 || y >= kHeight ? 0 : y / kItemHeight + 1; }
};

}  // namespace quandrel::testing
