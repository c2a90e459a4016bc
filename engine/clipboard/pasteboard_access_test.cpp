#include "engine/clipboard/pasteboard_access.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/clipboard/clipboard_test_support.h"
#include "platform/fake/fake_pasteboard.h"

namespace quandrel {
namespace {

namespace pt = platform::pasteboard_type;
using platform::Pasteboard;

using testing::rep;

TEST(PasteboardAccessTest, FilesReadsFileLocationsInItemOrderAndRefusesAPeersPlaceholder) {
  using Copied = PasteboardAccess::CopiedFiles;
  struct Case {
    const char* name;
    std::vector<Pasteboard::Item> items;
    std::optional<Copied> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, Copied{}},
      {"item order",
       {{rep(pt::kFileUrl, "file:///b")}, {rep(pt::kPlainText, "x")}, {rep(pt::kFileUrl, "FILE:///a%20b")}},
       Copied{{"file:///b", "FILE:///a%20b"}, false}},
      // What is no local file stays beside the files, to be left out by name.
      {"other locations beside files",
       {{rep(pt::kFileUrl, "sftp://host/x")}, {rep(pt::kFileUrl, "file:///a")}, {rep(pt::kFileUrl, "")}},
       Copied{{"sftp://host/x", "file:///a"}, false}},
      {"no file among them: no copy of files",
       {{rep(pt::kFileUrl, "https://example.org/")}, {rep(pt::kFileUrl, "not a url")}, {rep(pt::kFileUrl, "")}},
       Copied{}},
      {"a cut",
       {{rep(pt::kFileUrl, "file:///a"), rep(pt::kFilesCut, "")}, {rep(pt::kFileUrl, "file:///b")}},
       Copied{{"file:///a", "file:///b"}, true}},
      {"placeholder anywhere", {{rep(pt::kFileUrl, "file:///a")}, {rep(pt::kRemoteFiles, "{}")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::FakePasteboard board;
    board.copy(c.items);
    PasteboardAccess access(board);
    EXPECT_EQ(access.files(), c.expected) << c.name;
  }
}

TEST(PasteboardAccessTest, TryLockIsRefusedWhileAnotherThreadHoldsTheLockAndGrantedToTheHolder) {
  platform::FakePasteboard board(7);
  PasteboardAccess access(board);
  {
    auto held = access.lock();
    EXPECT_TRUE(access.tryLock().has_value()) << "recursive for the holding thread";
    auto other = std::async(std::launch::async, [&] { return access.tryLock().has_value(); });
    EXPECT_FALSE(other.get());
  }
  auto later = std::async(std::launch::async, [&] { return access.tryLock().has_value(); });
  EXPECT_TRUE(later.get());
  EXPECT_EQ(access.changeCount(), 7);
}

TEST(PasteboardAccessTest, EachAccessHasItsOwnSession) {
  platform::FakePasteboard board;
  EXPECT_NE(PasteboardAccess(board).session(), PasteboardAccess(board).session());
}

}  // namespace
}  // namespace quandrel
