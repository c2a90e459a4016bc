#pragma once

// The pattern the tests' own application (test_application.cpp) paints its
// window with: 4 by 4 cells of known colours, row by row, each a quarter of
// the window's width and height. The tests read a shared window's pixels
// against it.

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

}  // namespace quandrel::testing
