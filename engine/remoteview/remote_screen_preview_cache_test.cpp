#include "engine/remoteview/remote_screen_preview_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace {

// A BGRA picture costing exactly `bytes` (a multiple of 4).
RemoteScreenPreviewCache::Picture picture(int bytes) {
  return std::make_shared<platform::VideoPicture>(platform::VideoPicture::bgra(bytes / 4, 1));
}

TEST(RemoteScreenPreviewCacheTest, CostIsTheLargerOfPlaneBytesAndStridedRows) {
  EXPECT_EQ(RemoteScreenPreviewCache::cost(platform::VideoPicture::bgra(10, 3)), 120u);
  // 4 x 4 NV12: 16 luma bytes and 2 rows of 4 chroma bytes.
  EXPECT_EQ(RemoteScreenPreviewCache::cost(platform::VideoPicture::nv12(4, 4, std::nullopt, false)), 24u);
  // Rows padded to a wider stride than the bytes held count by their stride.
  platform::VideoPicture padded = platform::VideoPicture::bgra(2, 2);
  padded.lumaStride = 64;
  EXPECT_EQ(RemoteScreenPreviewCache::cost(padded), 128u);
}

// Inserts pictures for peers named by letters and checks which are kept.
TEST(RemoteScreenPreviewCacheTest, EvictsTheOldestInsertionsPastEitherBound) {
  struct Step {
    char peer;
    int bytes;
  };
  struct Case {
    const char* name;
    long long limit;
    std::vector<Step> steps;
    std::string kept;
  };
  const Case cases[] = {
      {"two of 60 bytes under a limit of 100", 100, {{'A', 60}, {'B', 60}}, "B"},
      {"both fit", 120, {{'A', 60}, {'B', 60}}, "AB"},
      {"the oldest goes until the rest fit", 100, {{'A', 20}, {'B', 20}, {'C', 40}, {'D', 60}}, "CD"},
      {"a picture above the limit is refused and drops the peer's old one", 100, {{'A', 40}, {'A', 104}}, ""},
      {"a refused picture evicts nobody else", 100, {{'A', 40}, {'B', 104}}, "A"},
      {"a negative limit keeps nothing", -5, {{'A', 4}}, ""},
      {"a ninth peer evicts the oldest although all fit", 1 << 20,
       {{'A', 4}, {'B', 4}, {'C', 4}, {'D', 4}, {'E', 4}, {'F', 4}, {'G', 4}, {'H', 4}, {'I', 4}}, "BCDEFGHI"},
      {"re-inserting moves a peer to the newest place", 1 << 20,
       {{'A', 4}, {'B', 4}, {'C', 4}, {'D', 4}, {'E', 4}, {'F', 4}, {'G', 4}, {'H', 4}, {'A', 4}, {'I', 4}},
       "ACDEFGHI"},
      {"re-inserting replaces rather than adds the peer's cost", 100, {{'A', 60}, {'A', 60}, {'B', 40}}, "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<char, Uuid> peers;
    for (char letter = 'A'; letter <= 'I'; ++letter) peers[letter] = Uuid::random();
    RemoteScreenPreviewCache cache(c.limit);
    std::map<char, RemoteScreenPreviewCache::Picture> last;
    for (const auto& step : c.steps) {
      last[step.peer] = picture(step.bytes);
      cache.insert(last[step.peer], peers[step.peer]);
    }
    std::string kept;
    for (const auto& [letter, peer] : peers) {
      if (auto image = cache.image(peer)) {
        kept += letter;
        EXPECT_EQ(image, last[letter]) << letter;
      }
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(cache.count(), c.kept.size());
  }
}

TEST(RemoteScreenPreviewCacheTest, LookupDoesNotRefreshAndRemoveForgets) {
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  RemoteScreenPreviewCache cache(100);
  cache.insert(picture(40), a);
  cache.insert(picture(40), b);
  ASSERT_NE(cache.image(a), nullptr);  // a lookup leaves `a` the oldest
  cache.insert(picture(40), c);
  EXPECT_EQ(cache.image(a), nullptr);
  EXPECT_NE(cache.image(b), nullptr);
  cache.remove(b);
  cache.remove(Uuid::random());
  EXPECT_EQ(cache.image(b), nullptr);
  EXPECT_NE(cache.image(c), nullptr);
  cache.insert(nullptr, c);
  EXPECT_EQ(cache.count(), 0u);
}

}  // namespace
}  // namespace quandrel
