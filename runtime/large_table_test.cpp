#include "runtime/large_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quandrel {
namespace {

// Small and huge tables alike hold their initial values, are aligned for
// their values and keep what is written.
TEST(LargeTableTest, HoldsItsValuesAtEverySize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{(300u << 10) / 8},
                                 std::size_t{(3u << 20) / 8 + 5}}) {
    LargeTable<std::uint64_t> table(size, ~std::uint64_t{0});
    ASSERT_EQ(table.size(), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % alignof(std::uint64_t), 0u);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(table[i], ~std::uint64_t{0}) << size;
    if (size > 0) {
      table[size - 1] = 7;
      EXPECT_EQ(table[size - 1], 7u);
    }
  }
}

}  // namespace
}  // namespace quandrel
