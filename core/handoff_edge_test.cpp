#include "core/handoff_edge.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(HandoffEdge, RawValuesRoundTripInDeclarationOrder) {
  const std::pair<HandoffEdge, std::string_view> expected[] = {
      {HandoffEdge::left, "left"}, {HandoffEdge::right, "right"}, {HandoffEdge::top, "top"},
      {HandoffEdge::bottom, "bottom"}};
  ASSERT_EQ(kAllHandoffEdges.size(), std::size(expected));
  for (std::size_t i = 0; i < kAllHandoffEdges.size(); ++i) {
    EXPECT_EQ(kAllHandoffEdges[i], expected[i].first);
    EXPECT_EQ(rawValue(expected[i].first), expected[i].second);
    EXPECT_EQ(handoffEdgeFromRawValue(expected[i].second), expected[i].first);
  }
}

TEST(HandoffEdge, OnlyTheExactRawStringsParse) {
  for (std::string_view text : {"", "Left", "TOP", " right", "bottom ", "up"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(handoffEdgeFromRawValue(text), std::nullopt);
  }
}

TEST(HandoffEdge, OppositeSwapsEachPair) {
  EXPECT_EQ(opposite(HandoffEdge::left), HandoffEdge::right);
  EXPECT_EQ(opposite(HandoffEdge::right), HandoffEdge::left);
  EXPECT_EQ(opposite(HandoffEdge::top), HandoffEdge::bottom);
  EXPECT_EQ(opposite(HandoffEdge::bottom), HandoffEdge::top);
}

TEST(HandoffEdge, JsonIsTheRawStringAndUnknownStringsAreRefused) {
  EXPECT_EQ(json::serialize(json::encode(HandoffEdge::bottom)), "\"bottom\"");
  EXPECT_EQ(json::decodeText<HandoffEdge>("\"top\""), HandoffEdge::top);
  EXPECT_THROW(json::decodeText<HandoffEdge>("\"Top\""), json::DecodeError);
  EXPECT_THROW(json::decodeText<HandoffEdge>("1"), json::DecodeError);
}

}  // namespace
}  // namespace quandrel
