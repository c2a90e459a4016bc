#include "engine/clipboard/clipboard_publication.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_pasteboard.h"

namespace quandrel {
namespace {

using platform::Pasteboard;

class ClipboardPublicationTest : public ::testing::Test {
protected:
  void putStamp(Bytes bytes) {
    board_.copy({{{std::string(ClipboardPublication::kType), std::move(bytes)}}});
  }
  void putStamp(const Uuid& peer, const Uuid& session, std::int64_t change) {
    Pasteboard::Item item;
    ClipboardPublication::stamp(item, peer, ClipboardSourceRevision{session, change});
    board_.copy({item});
  }

  platform::FakePasteboard board_;
  PasteboardAccess access_{board_};
  Uuid p_ = Uuid::random();
  Uuid s_ = Uuid::random();
};

TEST_F(ClipboardPublicationTest, MatchesAndIsNewerAgainstTheStampOnThePasteboard) {
  const Uuid other = Uuid::random();
  const Uuid t = Uuid::random();
  const ClipboardSourceRevision given{s_, 5};
  struct Case {
    const char* name;
    std::function<void()> stamp;
    bool matches;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"none", [&] { board_.copyText("x"); }, false, false},
      {"unreadable", [&] { putStamp(Bytes{'{', '}'}); }, false, false},
      {"not json", [&] { putStamp(Bytes{'x'}); }, false, false},
      {"same", [&] { putStamp(p_, s_, 5); }, true, false},
      {"newer", [&] { putStamp(p_, s_, 7); }, false, true},
      {"older", [&] { putStamp(p_, s_, 3); }, false, false},
      {"other session", [&] { putStamp(p_, t, 9); }, false, false},
      {"other peer", [&] { putStamp(other, s_, 9); }, false, false},
  };
  for (const auto& c : cases) {
    c.stamp();
    const auto locked = access_.lock();
    EXPECT_EQ(ClipboardPublication::matches(locked, p_, given), c.matches) << c.name;
    EXPECT_EQ(ClipboardPublication::isNewer(locked, p_, given), c.newer) << c.name;
    EXPECT_FALSE(ClipboardPublication::matches(locked, p_, std::nullopt)) << c.name;
    EXPECT_FALSE(ClipboardPublication::isNewer(locked, p_, std::nullopt)) << c.name;
  }
}

TEST_F(ClipboardPublicationTest, StampRoundTripsAndAnAbsentRevisionWritesNone) {
  putStamp(p_, s_, 0);
  {
    const auto locked = access_.lock();
    EXPECT_EQ(ClipboardPublication::source(locked), (ClipboardPublication::Source{p_, {s_, 0}}));
    // A change of 0 is older than a stamp of 1.
  }
  putStamp(p_, s_, 1);
  EXPECT_TRUE(ClipboardPublication::isNewer(access_.lock(), p_, ClipboardSourceRevision{s_, 0}));

  Pasteboard::Item item;
  ClipboardPublication::stamp(item, p_, std::nullopt);
  EXPECT_TRUE(item.empty());
}

TEST_F(ClipboardPublicationTest, StampIsCompactJsonWithUpperCaseIdentifiers) {
  Pasteboard::Item item;
  ClipboardPublication::stamp(item, p_, ClipboardSourceRevision{s_, 42});
  ASSERT_EQ(item.size(), 1u);
  const std::string json(item[0].data.begin(), item[0].data.end());
  EXPECT_EQ(json.find(' '), std::string::npos);
  EXPECT_NE(json.find("\"peer\":\"" + p_.toString() + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"change\":42"), std::string::npos) << json;
}

}  // namespace
}  // namespace quandrel
