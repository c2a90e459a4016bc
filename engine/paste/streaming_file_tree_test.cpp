#include "engine/paste/streaming_file_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/file_copy_failure.h"
#include "runtime/error.h"
#include "runtime/sha256.h"

namespace quandrel {
namespace {

using Operation = FileCopyFailure::Operation;
using testing::TempTree;

// What one walk handed to its callbacks.
struct Recording {
  std::vector<TransferEntry> entries;
  std::map<Uuid, std::vector<std::pair<std::uint64_t, std::size_t>>> pieces;  // offset, length
  std::map<Uuid, std::string> content;
  std::map<Uuid, std::string> digests;

  std::string joined(const TransferEntry& entry) const {
    std::string text;
    for (const auto& c : entry.path) text += (text.empty() ? "" : "/") + c;
    return text;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const auto& e : entries) all.push_back(joined(e));
    return all;
  }
  const TransferEntry& at(std::string_view path) const {
    for (const auto& e : entries)
      if (joined(e) == path) return e;
    throw std::runtime_error("no entry " + std::string(path));
  }
};

class StreamingFileTreeTest : public ::testing::Test {
protected:
  // Walks `urls`; `skip` names paths whose entries are refused; `onChunk`
  // sees every piece (`wanted`, when set, answers whether the rest is).
  void walk(const std::vector<std::string>& urls, std::vector<std::string> skip = {},
            std::function<void(const Uuid&, std::uint64_t)> onChunk = {},
            std::function<bool(const Uuid&, std::uint64_t)> wanted = {}) {
    StreamingFileTree::send(
        urls, [this] { return authorized; },
        [&](const TransferEntry& e) { return std::ranges::find(skip, recording.joined(e)) == skip.end(); },
        [this](const TransferEntry& e) { recording.entries.push_back(e); },
        [&](const Uuid& id, ByteSpan piece, std::uint64_t offset) {
          recording.pieces[id].emplace_back(offset, piece.size());
          recording.content[id].append(piece.begin(), piece.end());
          if (onChunk) onChunk(id, offset);
          return !wanted || wanted(id, offset);
        },
        [this](const Uuid& id, const std::string& digest) { recording.digests[id] = digest; });
  }
  template <class F>
  static FileCopyFailure copyFailureOf(F&& f) {
    try {
      f();
    } catch (const FileCopyFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no copy failure";
    return FileCopyFailure(Operation::sourceRead, -1);
  }

  TempTree tree;
  Recording recording;
  bool authorized = true;
};

TEST_F(StreamingFileTreeTest, WalksFolderBeforeContentsWithPiecesDigestsModesAndLinks) {
  tree.folder("src/album", 0750);
  tree.file("src/album/big.bin", std::string(70000, 'q'), 0640);
  tree.file("src/album/empty", "", 0600);
  tree.link("src/album/latest", "big.bin");
  tree.file("src/note.txt", "note");
  walk({tree.url("src/album"), tree.url("src/note.txt")});

  ASSERT_EQ(recording.entries.size(), 5u);
  EXPECT_EQ(recording.paths().front(), "album");
  EXPECT_EQ(recording.paths().back(), "note.txt");
  const auto& album = recording.at("album");
  EXPECT_EQ(album.kind, TransferEntry::Kind::directory);
  EXPECT_EQ(album.permissions, 0750);
  const auto& big = recording.at("album/big.bin");
  EXPECT_EQ(big.size, 70000u);
  EXPECT_EQ(big.permissions, 0640);
  EXPECT_FALSE(big.sha256) << "the digest travels at the end";
  EXPECT_EQ(recording.pieces[big.id],
            (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 32768}, {32768, 32768}, {65536, 4464}}));
  EXPECT_EQ(recording.digests[big.id], sha256Hex(std::string(70000, 'q')));
  const auto& empty = recording.at("album/empty");
  EXPECT_FALSE(recording.pieces.contains(empty.id));
  EXPECT_EQ(recording.digests[empty.id], sha256Hex(std::string_view()));
  const auto& latest = recording.at("album/latest");
  EXPECT_EQ(latest.kind, TransferEntry::Kind::symbolicLink);
  EXPECT_EQ(latest.linkTarget, "big.bin");
  EXPECT_FALSE(latest.permissions);
  EXPECT_EQ(StreamingFileTree::measure({tree.url("src/album"), tree.url("src/note.txt")}, [] { return true; }),
            70004u);
}

TEST_F(StreamingFileTreeTest, RefusedItemsAreNotEntered) {
  tree.file("src/top/skipped/inside.txt", "x");
  tree.file("src/top/skipped.txt", "y");
  tree.file("src/top/kept.txt", "z");
  walk({tree.url("src/top")}, {"top/skipped", "top/skipped.txt"});
  EXPECT_EQ(recording.entries.size(), 2u);
  EXPECT_NO_THROW(recording.at("top/kept.txt"));
  EXPECT_EQ(recording.pieces.size(), 1u) << "no content of a skipped file";
}

// The rest of a file the other side no longer wants (it skipped it) is not
// read, and the file gets no end; the walk goes on with the next item.
TEST_F(StreamingFileTreeTest, AFileWhoseRestIsNotWantedEndsThereAndTheWalkGoesOn) {
  tree.file("src/top/a-large.bin", std::string(100000, 'l'));
  tree.file("src/top/b-small.txt", "s");
  walk({tree.url("src/top/a-large.bin"), tree.url("src/top/b-small.txt")}, {}, {},
       [&](const Uuid& id, std::uint64_t offset) { return id != recording.at("a-large.bin").id || offset < 32768; });
  const Uuid large = recording.at("a-large.bin").id;
  EXPECT_EQ(recording.pieces[large].size(), 2u) << "the piece answered unwanted is the last one read";
  EXPECT_FALSE(recording.digests.contains(large));
  EXPECT_EQ(recording.content[recording.at("b-small.txt").id], "s");
  EXPECT_TRUE(recording.digests.contains(recording.at("b-small.txt").id));
}

TEST_F(StreamingFileTreeTest, SourceFailuresNameTheirStep) {
  tree.file("src/pipe-holder/a.txt", "a");
  tree.fifo("src/pipe-holder/pipe");
  tree.file("src/colon/bad:name", "x");
  tree.link("src/offered-link", "pipe-holder");
  struct Case {
    const char* label;
    std::string relative;
    Operation operation;
    std::optional<FileTransferError> reason;
  };
  const Case cases[] = {
      {"named pipe", "src/pipe-holder", Operation::sourceType, FileTransferError::unsafePath},
      {"colon in a name", "src/colon", Operation::sourceValidation, FileTransferError::unsafePath},
      {"offered link", "src/offered-link", Operation::sourceLink, FileTransferError::unsafePath},
      {"missing item", "src/missing", Operation::sourceMetadata, std::nullopt},
      {"parent through a link", "src/offered-link/a.txt", Operation::sourceParent, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto failure = copyFailureOf([&] { walk({tree.url(c.relative)}); });
    EXPECT_EQ(failure.operation(), c.operation) << c.label;
    EXPECT_EQ(failure.reason(), c.reason) << c.label;
  }
}

TEST_F(StreamingFileTreeTest, DeepChainFailsAtTheSixtyFifthLevel) {
  std::string relative = "src";
  for (int level = 1; level <= 65; ++level) relative += "/d";
  tree.folder(relative);
  const auto failure = copyFailureOf([&] { walk({tree.url("src/d")}); });
  EXPECT_EQ(failure.operation(), Operation::sourceValidation);
  EXPECT_EQ(failure.reason(), FileTransferError::unsafePath);
  EXPECT_EQ(recording.entries.size(), 64u);
}

TEST_F(StreamingFileTreeTest, FileChangedWhileSentFails) {
  tree.file("src/grows.bin", std::string(40000, 'g'));
  const auto grown = copyFailureOf([&] {
    walk({tree.url("src/grows.bin")}, {}, [&](const Uuid&, std::uint64_t offset) {
      if (offset == 0) tree.file("src/grows.bin", std::string(50000, 'g'));  // rewritten in place, longer
    });
  });
  EXPECT_EQ(grown.operation(), Operation::sourceIntegrity);

  // The same size, other bytes: only the file's times tell.
  tree.file("src/rewritten.bin", std::string(40000, 'r'));
  const auto rewritten = copyFailureOf([&] {
    walk({tree.url("src/rewritten.bin")}, {}, [&](const Uuid&, std::uint64_t offset) {
      if (offset == 0) tree.file("src/rewritten.bin", std::string(40000, 'R'));
    });
  });
  EXPECT_EQ(rewritten.operation(), Operation::sourceIntegrity);
  EXPECT_EQ(rewritten.reason(), FileTransferError::integrity);

  tree.file("src/shrinks.bin", std::string(40000, 's'));
  const auto shrunk = copyFailureOf([&] {
    walk({tree.url("src/shrinks.bin")}, {}, [&](const Uuid&, std::uint64_t offset) {
      if (offset == 0) {
        ASSERT_EQ(::truncate(tree.path("src/shrinks.bin").c_str(), 100), 0);
      }
    });
  });
  EXPECT_EQ(shrunk.operation(), Operation::sourceRead);
  EXPECT_EQ(shrunk.reason(), FileTransferError::integrity);
}

TEST_F(StreamingFileTreeTest, RevokedWalkStopsAndNoDescriptorIsLeft) {
  tree.file("src/a/b/c.txt", std::string(100000, 'c'));
  const auto before = TempTree::openDescriptorCount();
  int calls = 0;
  EXPECT_THROW(StreamingFileTree::send(
                   {tree.url("src/a")}, [&] { return ++calls < 5; }, {}, [](const TransferEntry&) {},
                   [](const Uuid&, ByteSpan, std::uint64_t) { return true; }, [](const Uuid&, const std::string&) {}),
               Error<FileTransferError>);
  EXPECT_EQ(TempTree::openDescriptorCount(), before);
  EXPECT_THROW(walk({"https://example.invalid/file"}), Error<FileTransferError>);
  EXPECT_NO_THROW(walk({})) << "an empty selection walks nothing";
}

}  // namespace
}  // namespace quandrel
