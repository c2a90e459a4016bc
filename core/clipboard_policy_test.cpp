#include "core/clipboard_policy.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using enum ClipboardKind;

const std::string kComposed = "Ren\xC3\xA9";     // "René", é as one code point
const std::string kDecomposed = "Rene\xCC\x81";  // "René", e + combining acute

TEST(CanonicalStringSet, CanonicallyEquivalentNamesAreOneMember) {
  CanonicalStringSet names{kComposed, kDecomposed, "A"};
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(*names.find(kDecomposed), kComposed);  // the first spelling is kept
  EXPECT_TRUE(canonicallyEqual(CanonicalStringSet{kDecomposed, "A"}, names));
  EXPECT_FALSE(canonicallyEqual(CanonicalStringSet{"Rene", "A"}, names));
  EXPECT_FALSE(canonicallyEqual("a", "A"));  // equivalence is not case folding
  // Bytes that are not UTF-8 still order consistently and equal only themselves.
  CanonicalStringSet odd{"\xFF", "\xFE", "\xFF"};
  EXPECT_EQ(odd.size(), 2u);
}

TEST(ClipboardRule, EqualityUsesCanonicalNamesAndKindSets) {
  EXPECT_EQ((ClipboardRule{kComposed, "B", {text, image}}), (ClipboardRule{kDecomposed, "B", {image, text}}));
  EXPECT_NE((ClipboardRule{"A", "B", {text}}), (ClipboardRule{"A", "B", {text, image}}));
  EXPECT_NE((ClipboardRule{"A", "B", {text}}), (ClipboardRule{"B", "A", {text}}));
}

TEST(ClipboardPolicy, PermitsNeedsAMatchingRuleBetweenDifferentPeers) {
  const ClipboardPolicy policy{{
      {"A", "A", {text}},
      {"A", "B", {}},
      {"A", "C", {text, image}},
      {kComposed, "D", {richText}},
  }};
  struct Case {
    const char* source;
    std::string destination;
    ClipboardKind kind;
    bool permitted;
  };
  const Case cases[] = {
      {"A", "A", text, false},   // never to itself, whatever the rules say
      {"A", "B", text, false},   // an empty kind set permits nothing
      {"A", "C", image, true},
      {"A", "C", richText, false},
      {"C", "A", text, false},   // rules are directed
      {"a", "C", text, false},   // names are not case-folded
  };
  for (const auto& c : cases)
    EXPECT_EQ(policy.permits(c.source, c.destination, c.kind), c.permitted) << c.source << "->" << c.destination;
  EXPECT_TRUE(policy.permits(kDecomposed, "D", richText));
  EXPECT_FALSE(policy.permits(kComposed, kDecomposed, text));
  EXPECT_FALSE(ClipboardPolicy{}.permits("A", "B", text));
}

TEST(ClipboardPolicy, DestinationsCollectEachPermittedPeerOnce) {
  const ClipboardPolicy policy{{
      {"A", "B", {text, image}},
      {"A", "C", {text}},
      {"A", "B", {text}},
      {"A", "A", {text}},
      {"B", "D", {text}},
      {"A", kComposed, {image}},
      {"A", kDecomposed, {image}},
  }};
  EXPECT_TRUE(canonicallyEqual(policy.destinations("A", text), CanonicalStringSet{"B", "C"}));
  EXPECT_TRUE(canonicallyEqual(policy.destinations("A", image), CanonicalStringSet{"B", kDecomposed}));
  EXPECT_EQ(policy.destinations("A", image).size(), 2u);
  EXPECT_TRUE(policy.destinations("A", files).empty());
  EXPECT_TRUE(policy.destinations("Z", text).empty());
}

TEST(ClipboardEnvelope, StartsVisitedByItsOriginAndRecordsReceipts) {
  const Uuid id = Uuid::random();
  const ClipboardEnvelope fresh(id, "A", text, {"B", "C"});
  EXPECT_TRUE(canonicallyEqual(fresh.visited, CanonicalStringSet{"A"}));
  const auto passed = fresh.received("B");
  EXPECT_TRUE(canonicallyEqual(passed.visited, CanonicalStringSet{"A", "B"}));
  EXPECT_EQ(passed.id, id);
  EXPECT_EQ(passed.origin, "A");
  EXPECT_TRUE(canonicallyEqual(fresh.visited, CanonicalStringSet{"A"}));  // the original is unchanged
  EXPECT_EQ(passed, ClipboardEnvelope(id, "A", text, {"C", "B"}, CanonicalStringSet{"B", "A"}));

  const ClipboardEnvelope given(id, "A", text, {"B"}, CanonicalStringSet{"B"});
  EXPECT_TRUE(canonicallyEqual(given.visited, CanonicalStringSet{"B"}));  // the origin is not added
}

TEST(ClipboardPolicy, CanForwardChecksTrailDestinationsAndEveryHop) {
  const ClipboardRule ab{"A", "B", {text}}, bc{"B", "C", {text}}, ac{"A", "C", {text}};
  const ClipboardPolicy all{{ab, bc, ac}};
  const ClipboardEnvelope atB(Uuid::random(), "A", text, {"B", "C"}, CanonicalStringSet{"A", "B"});
  const ClipboardEnvelope atA(Uuid::random(), "A", text, {"B", "C"});

  EXPECT_TRUE(all.canForward(atB, "B", "C"));
  EXPECT_FALSE(ClipboardPolicy({ab, bc}).canForward(atB, "B", "C"));  // origin -> next not permitted
  EXPECT_FALSE(ClipboardPolicy({ab, ac}).canForward(atB, "B", "C"));  // holder -> next not permitted
  EXPECT_FALSE(ClipboardPolicy({bc, ac}).canForward(atB, "B", "C"));  // origin -> holder not permitted
  EXPECT_FALSE(all.canForward(ClipboardEnvelope(atB.id, "A", image, {"B", "C"}, CanonicalStringSet{"A", "B"}), "B", "C"));
  EXPECT_FALSE(all.canForward(atB.received("C"), "B", "C"));  // already there
  EXPECT_FALSE(all.canForward(atB, "C", "B"));                // the holder must hold it
  EXPECT_FALSE(all.canForward(ClipboardEnvelope(atB.id, "A", text, {"B"}, CanonicalStringSet{"A", "B"}), "B", "C"));

  // The origin itself forwards with only origin -> next permitted.
  EXPECT_TRUE(ClipboardPolicy({ac}).canForward(atA, "A", "C"));

  // A holder that is neither origin nor an allowed destination cannot forward, whatever the rules.
  const ClipboardPolicy open{{ab, bc, ac, {"A", "X", {text}}, {"X", "C", {text}}}};
  EXPECT_FALSE(open.canForward(ClipboardEnvelope(atB.id, "A", text, {"C"}, CanonicalStringSet{"A", "X"}), "X", "C"));

  // A trail that lacks its origin can never be forwarded.
  EXPECT_FALSE(all.canForward(ClipboardEnvelope(atB.id, "A", text, {"B", "C"}, CanonicalStringSet{"B"}), "B", "C"));

  // Names in the envelope and the rules match across composed and decomposed spellings.
  const ClipboardPolicy accented{{{kComposed, "B", {text}}, {"B", "C", {text}}, {kDecomposed, "C", {text}}}};
  EXPECT_TRUE(accented.canForward(
      ClipboardEnvelope(atB.id, kDecomposed, text, {"B", "C"}, CanonicalStringSet{kComposed, "B"}), "B", "C"));
}

}  // namespace
}  // namespace quandrel
