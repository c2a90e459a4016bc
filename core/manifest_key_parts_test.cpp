#include "core/manifest_key_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace quandrel {
namespace {

// Small buckets and parts, so that a thousand keys make several parts in
// each bucket.
constexpr ManifestKeyLayout kSmallLayout{4, 16, 16};
constexpr std::size_t kKeyCount = 1000;

// Bits spread over all 64, as a keyed hash gives them.
std::uint64_t spreadBits(std::uint64_t i) {
  std::uint64_t z = i + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The part each visited key was in (counted across buckets, in visiting
// order), by entry index.
struct PartsSeen {
  std::vector<std::optional<std::size_t>> partOf = std::vector<std::optional<std::size_t>>(kKeyCount);
  std::vector<std::optional<std::size_t>> companionPartOf = std::vector<std::optional<std::size_t>>(kKeyCount);
  std::vector<std::size_t> sizes;
  bool inEntryOrder = true;

  void note(std::span<const std::uint64_t> keys, std::vector<std::optional<std::size_t>>& partOfIndex) {
    for (const std::uint64_t key : keys) {
      ASSERT_FALSE(partOfIndex[ManifestKeyParts::indexOf(key)]) << "visited twice";
      partOfIndex[ManifestKeyParts::indexOf(key)] = sizes.size();
    }
    inEntryOrder = inEntryOrder && std::is_sorted(keys.begin(), keys.end(), [](std::uint64_t a, std::uint64_t b) {
                     return ManifestKeyParts::indexOf(a) < ManifestKeyParts::indexOf(b);
                   });
  }
};

// Keys are grouped in two steps, into buckets and then into parts of each
// bucket; a repeat is found, and a parent looked up, only within one part.
// Equal hashes must meet in one part across both steps: keys repeated far
// apart, keys crowded into one bucket beyond its room (set aside), and a
// companion set's keys (the parents looked up) beside the keys they name.
TEST(ManifestKeyParts, EqualHashesMeetInOnePartAcrossBothSteps) {
  std::vector<std::uint64_t> hashes(kKeyCount);
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    if (i >= 500 && i < 650)
      hashes[i] = spreadBits(i) >> 34;  // upper half near 0: all in the first bucket
    else if (i >= 100 && i % 7 == 3)
      hashes[i] = hashes[i - 100];
    else
      hashes[i] = spreadBits(i);
  }
  // Every fifth entry looks up another entry's key, listed before or after
  // it; the next one a key no entry has.
  std::vector<std::optional<std::size_t>> lookedUp(kKeyCount);
  std::vector<std::uint64_t> memory(ManifestKeyParts::sizeFor(kKeyCount, kKeyCount, kSmallLayout));
  ManifestKeyParts keys(kKeyCount, kKeyCount, memory.data(), kSmallLayout);
  ManifestKeyParts lookups(kKeyCount, 0, nullptr, kSmallLayout);
  for (std::uint32_t i = 0; i < kKeyCount; ++i) {
    keys.add(hashes[i], i);
    if (i % 5 == 0) {
      lookedUp[i] = (i * 7) % kKeyCount;
      lookups.add(hashes[*lookedUp[i]], i);
    } else if (i % 5 == 1) {
      lookups.add(spreadBits(i + kKeyCount), i);
    }
  }
  keys.finish();
  lookups.finish();

  PartsSeen seen;
  EXPECT_FALSE(keys.anyPart(lookups, [&](std::span<const std::uint64_t> part, std::span<const std::uint64_t> checks) {
    seen.note(part, seen.partOf);
    seen.note(checks, seen.companionPartOf);
    seen.sizes.push_back(part.size());
    return false;
  }));

  EXPECT_GT(seen.sizes.size(), 4 * kSmallLayout.bucketCount);  // several parts in each bucket
  EXPECT_LE(*std::max_element(seen.sizes.begin(), seen.sizes.end()), 4 * kSmallLayout.partSize);
  EXPECT_TRUE(seen.inEntryOrder);
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    ASSERT_TRUE(seen.partOf[i]) << i;
    if (i >= 100 && i % 7 == 3 && (i < 500 || i >= 650)) {
      EXPECT_EQ(seen.partOf[i], seen.partOf[i - 100]) << i;
    }
    EXPECT_EQ(seen.companionPartOf[i].has_value(), i % 5 <= 1) << i;
    if (lookedUp[i]) {
      EXPECT_EQ(seen.companionPartOf[i], seen.partOf[*lookedUp[i]]) << i;
    }
  }
}

// Buckets are split only beyond the part size: below it each bucket is one
// part, and a bucket count that the keys do not need is not used.
TEST(ManifestKeyParts, BucketsWithinThePartSizeStayWhole) {
  struct Case {
    ManifestKeyLayout layout;
    std::size_t parts;
  };
  for (const Case& c : {Case{{4, 16, 1000}, 4}, Case{{4, 500, 1000}, 2}, Case{{4, 2000, 1000}, 1}}) {
    std::vector<std::uint64_t> memory(ManifestKeyParts::sizeFor(kKeyCount, kKeyCount, c.layout));
    ManifestKeyParts keys(kKeyCount, kKeyCount, memory.data(), c.layout);
    for (std::uint32_t i = 0; i < kKeyCount; ++i) keys.add(spreadBits(i), i);
    keys.finish();
    std::vector<std::size_t> sizes;
    EXPECT_FALSE(keys.anyPart([&](std::span<const std::uint64_t> part) {
      sizes.push_back(part.size());
      return false;
    }));
    EXPECT_EQ(sizes.size(), c.parts) << c.layout.bucketKeys;
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), kKeyCount);
  }
}

TEST(ManifestKeyParts, StopsAtThePartTheVisitorAccepts) {
  std::vector<std::uint64_t> memory(ManifestKeyParts::sizeFor(kKeyCount, kKeyCount, kSmallLayout));
  ManifestKeyParts keys(kKeyCount, kKeyCount, memory.data(), kSmallLayout);
  for (std::uint32_t i = 0; i < kKeyCount; ++i) keys.add(spreadBits(i), i);
  keys.finish();
  std::size_t visited = 0;
  EXPECT_TRUE(keys.anyPart([&](std::span<const std::uint64_t>) { return ++visited == 3; }));
  EXPECT_EQ(visited, 3u);
  visited = 0;
  EXPECT_FALSE(keys.anyPart([&](std::span<const std::uint64_t> part) {
    visited += part.size();
    return false;
  }));
  EXPECT_EQ(visited, kKeyCount);
}

}  // namespace
}  // namespace quandrel
