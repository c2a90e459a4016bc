#include "app/byte_count_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quandrel {
namespace {

TEST(ByteCountTextTest, ReadsAsFileSizes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {12'600, "13 KB"},
      {999'499, "999 KB"},
      {999'999, "1 MB"},
      {3'400'000, "3.4 MB"},
      {3'000'000, "3 MB"},
      {1'020'000'000, "1.02 GB"},
      {200ull * 1024 * 1024, "209.7 MB"},
      {std::numeric_limits<std::uint64_t>::max(), "9.22 EB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(fileByteCountText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace quandrel
