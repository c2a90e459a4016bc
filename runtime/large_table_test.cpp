#include "runtime/large_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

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

// A released region of huge pages serves the next table that fits in it, and
// of two released the larger is the one kept; a region is handed out once.
TEST(LargeTableMemoryTest, TheLargestRegionReleasedServesTheNextTableThatFits) {
  // Larger than any table made before in this program, so not kept already.
  constexpr std::size_t kLarge = std::size_t{40} << 20;
  constexpr std::size_t kSmaller = std::size_t{20} << 20;
  void* large = nullptr;
  {
    auto a = LargeTableMemory::allocate(kLarge);
    auto b = LargeTableMemory::allocate(kSmaller);
    large = a.get();
  }  // b released first, then a
  auto fits = LargeTableMemory::allocate(kSmaller);
  EXPECT_EQ(fits.get(), large);
  auto fresh = LargeTableMemory::allocate(kSmaller);
  EXPECT_NE(fresh.get(), large);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fresh.get()) % LargeTableMemory::kHugePage, 0u);
}

// Tables made and released on several threads at once each get memory of
// their own, never a region another table still uses.
TEST(LargeTableMemoryTest, TablesOnManyThreadsKeepTheirOwnValues) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &faults] {
      for (int round = 0; round < 40; ++round) {
        const std::size_t size = (std::size_t{1} << 20) / 8 * static_cast<std::size_t>(1 + (round + t) % 3);
        LargeTable<std::uint64_t> table(size, static_cast<std::uint64_t>(t));
        std::this_thread::yield();
        for (std::size_t i = 0; i < size; i += 512) faults[t] += table[i] != static_cast<std::uint64_t>(t);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << t;
}

}  // namespace
}  // namespace quandrel
