#pragma once

#include <algorithm>
#include <string_view>

namespace quandrel {

// Whether every byte of `text` is 7-bit ASCII (such text is its own composed
// form).
inline bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `c` is one of the ASCII digits 0-9.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace quandrel
