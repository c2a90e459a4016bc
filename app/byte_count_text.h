#pragma once

#include <cstdint>
#include <string>

namespace quandrel {

// A byte count as people read file sizes: decimal units (1 KB = 1000 bytes),
// "0 bytes", "1 byte" and "999 bytes" below a kilobyte, whole kilobytes,
// and one decimal (two from a gigabyte up) above, trailing zeros dropped:
// "12 KB", "3.4 MB", "1.02 GB". Counts above the largest signed 64-bit
// number are clamped to it. Unit words are not translated.
std::string fileByteCountText(std::uint64_t bytes);

}  // namespace quandrel
