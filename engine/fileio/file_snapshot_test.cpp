#include "engine/fileio/file_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "runtime/error.h"
#include "runtime/sha256.h"
#include "runtime/testing/file_size_limit.h"

namespace quandrel {
namespace {

using testing::TempTree;
using Kind = TransferEntry::Kind;

constexpr std::int64_t kEntries = FileManifest::maximumEntries;
constexpr std::uint64_t kBytes = FileManifest::maximumBytes;
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string pathText(const std::vector<std::string>& path) {
  std::string text;
  for (const auto& piece : path) text += (text.empty() ? "" : "/") + piece;
  return text;
}

const TransferEntry& entryAt(const FileManifest& manifest, const std::string& path) {
  for (const auto& entry : manifest.entries) {
    if (pathText(entry.path) == path) return entry;
  }
  throw std::runtime_error("no entry " + path);
}

std::string textOf(ByteSpan piece) { return std::string(piece.begin(), piece.end()); }

class Snapshot : public ::testing::Test {
protected:
  void SetUp() override {
    sources.folder("work", 0750);
    sources.file("work/notes.txt", "hello", 0640);
    sources.file("work/empty", "", 0600);
    sources.folder("work/sub", 0755);
    sources.file("work/sub/big", std::string(200000, 'b'));
    sources.link("work/sub/outside", "/etc/passwd");
    sources.file("single.txt", "one");
    parent.folder("p");
  }

  std::unique_ptr<FileSnapshot> make(std::vector<std::string> urls, bool streaming = false,
                                     std::int64_t maxEntries = kEntries, std::uint64_t maxBytes = kBytes) {
    return std::make_unique<FileSnapshot>(urls, parent.path("p"), maxEntries, maxBytes, streaming,
                                          [this](std::uint64_t bytes) { onProgress(bytes); },
                                          [this] { return authorized; });
  }

  // The error creation throws; no working folder may be left behind.
  std::optional<FileTransferError> failure(std::vector<std::string> urls, bool streaming = false,
                                           std::int64_t maxEntries = kEntries, std::uint64_t maxBytes = kBytes) {
    std::optional<FileTransferError> error;
    try {
      make(std::move(urls), streaming, maxEntries, maxBytes);
    } catch (const Error<FileTransferError>& thrown) {
      error = thrown.code();
    }
    EXPECT_TRUE(parent.list("p").empty()) << "a working folder was left behind";
    return error;
  }

  // Streams one entry and returns its content, checking the offsets.
  std::string content(const FileSnapshot& snapshot, const TransferEntry& entry, std::size_t chunk = 32768,
                      std::string* digest = nullptr) {
    std::string text;
    std::string result = snapshot.stream(entry.id, chunk, [&](ByteSpan piece, std::uint64_t offset) {
      EXPECT_EQ(offset, text.size());
      EXPECT_LE(piece.size(), chunk);
      text += textOf(piece);
    });
    if (digest != nullptr) *digest = result;
    return text;
  }

  void onProgress(std::uint64_t bytes) {
    progress.push_back(bytes);
    if (duringProgress) duringProgress();
  }

  TempTree sources;
  TempTree parent;
  bool authorized = true;
  std::vector<std::uint64_t> progress;
  std::function<void()> duringProgress;
};

TEST_F(Snapshot, CopyModeRecordsEveryItemAndHandsBackThePrivateCopies) {
  auto snapshot = make({sources.url("work"), sources.url("single.txt")});
  const FileManifest& manifest = snapshot->manifest();
  EXPECT_EQ(manifest.version, 2);  // it holds a link
  ASSERT_EQ(manifest.entries.size(), 7u);
  EXPECT_EQ(manifest.entries.front().path, (std::vector<std::string>{"work"}));
  EXPECT_EQ(manifest.entries.back().path, (std::vector<std::string>{"single.txt"}));
  EXPECT_EQ(manifest.validate(kEntries, kBytes), 5u + 200000u + 3u);

  const auto& folder = entryAt(manifest, "work");
  EXPECT_EQ(folder.kind, Kind::directory);
  EXPECT_EQ(folder.permissions, 0750);
  const auto& notes = entryAt(manifest, "work/notes.txt");
  EXPECT_EQ(notes.size, 5u);
  EXPECT_EQ(notes.permissions, 0640);
  EXPECT_EQ(notes.sha256, sha256Hex(std::string_view("hello")));
  const auto& link = entryAt(manifest, "work/sub/outside");
  EXPECT_EQ(link.kind, Kind::symbolicLink);
  EXPECT_EQ(link.linkTarget, "/etc/passwd");
  EXPECT_EQ(link.permissions, std::nullopt);

  // The copies are private and the sources may change without reaching the peer.
  const auto copyRoot = snapshot->directory();
  EXPECT_EQ(copyRoot.filename().string().rfind("snapshot-", 0), 0u);
  struct stat status {};
  ASSERT_EQ(::stat((copyRoot / "work/sub").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((copyRoot / "work/notes.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  sources.file("work/notes.txt", "HELLO");
  std::string digest;
  EXPECT_EQ(content(*snapshot, notes, 2, &digest), "hello");
  EXPECT_EQ(digest, *notes.sha256);
  EXPECT_EQ(content(*snapshot, entryAt(manifest, "work/sub/big"), 65536), std::string(200000, 'b'));
  EXPECT_EQ(progress.back(), 200008u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(Snapshot, EmptyFileHasTheDigestOfNothingAndStreamsNoPiece) {
  for (bool streaming : {false, true}) {
    auto snapshot = make({sources.url("work")}, streaming);
    const auto& empty = entryAt(snapshot->manifest(), "work/empty");
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.sha256, streaming ? std::nullopt : std::optional(kEmptyDigest));
    int pieces = 0;
    EXPECT_EQ(snapshot->stream(empty.id, 1, [&](ByteSpan, std::uint64_t) { ++pieces; }), kEmptyDigest);
    EXPECT_EQ(pieces, 0);
  }
}

TEST_F(Snapshot, StreamingModeCopiesNothingAndChecksEachSourceWhenItIsSent) {
  auto snapshot = make({sources.url("work")}, true);
  EXPECT_EQ(snapshot->manifest().version, 3);
  EXPECT_TRUE(parent.list("p/" + snapshot->directory().filename().string()).empty());
  const auto& notes = entryAt(snapshot->manifest(), "work/notes.txt");
  EXPECT_EQ(notes.sha256, std::nullopt);
  std::string digest;
  EXPECT_EQ(content(*snapshot, notes, 65536, &digest), "hello");
  EXPECT_EQ(digest, sha256Hex(std::string_view("hello")));
  // One report per file with the running total (files come in listing order).
  EXPECT_EQ(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 200005u);

  // Changed after the walk: refused before any piece is handed over.
  sources.file("work/notes.txt", "HELLO", 0640);
  int pieces = 0;
  try {
    snapshot->stream(notes.id, 2, [&](ByteSpan, std::uint64_t) { ++pieces; });
    ADD_FAILURE() << "streamed a changed file";
  } catch (const Error<FileTransferError>& error) {
    EXPECT_EQ(error.code(), FileTransferError::integrity);
  }
  EXPECT_EQ(pieces, 0);
}

TEST_F(Snapshot, FileChangedWhileItIsStreamedFailsAfterTheLastPiece) {
  auto snapshot = make({sources.url("work")}, true);
  const auto& big = entryAt(snapshot->manifest(), "work/sub/big");
  std::uint64_t handed = 0;
  try {
    snapshot->stream(big.id, 65536, [&](ByteSpan piece, std::uint64_t offset) {
      if (offset == 0) std::ofstream(sources.path("work/sub/big"), std::ios::app) << "more";
      handed += piece.size();
    });
    ADD_FAILURE() << "no failure";
  } catch (const Error<FileTransferError>& error) {
    EXPECT_EQ(error.code(), FileTransferError::integrity);
  }
  EXPECT_EQ(handed, 200000u);
}

TEST_F(Snapshot, TamperedCopyFailsItsDigest) {
  auto snapshot = make({sources.url("single.txt")});
  const auto& file = snapshot->manifest().entries.front();
  std::ofstream(snapshot->directory() / "single.txt", std::ios::trunc) << "two";
  EXPECT_THROW(content(*snapshot, file), Error<FileTransferError>);
}

TEST_F(Snapshot, StreamRefusesBadChunkSizesUnknownEntriesAndCancelledSnapshots) {
  auto snapshot = make({sources.url("work")});
  const auto& notes = entryAt(snapshot->manifest(), "work/notes.txt");
  const auto& folder = entryAt(snapshot->manifest(), "work");
  auto code = [&](const Uuid& id, std::size_t chunk) -> std::optional<FileTransferError> {
    try {
      snapshot->stream(id, chunk, [](ByteSpan, std::uint64_t) {});
    } catch (const Error<FileTransferError>& error) {
      return error.code();
    }
    return std::nullopt;
  };
  EXPECT_EQ(code(notes.id, 0), FileTransferError::limitExceeded);
  EXPECT_EQ(code(notes.id, 65537), FileTransferError::limitExceeded);
  EXPECT_EQ(code(notes.id, 65536), std::nullopt);
  EXPECT_EQ(code(folder.id, 1), FileTransferError::revoked);
  EXPECT_EQ(code(Uuid::random(), 1), FileTransferError::revoked);
  authorized = false;
  EXPECT_EQ(code(notes.id, 1), FileTransferError::revoked);
  authorized = true;

  const auto folderPath = snapshot->directory();
  snapshot->cancel();
  snapshot->cancel();
  EXPECT_FALSE(std::filesystem::exists(folderPath));
  EXPECT_EQ(code(notes.id, 1), FileTransferError::revoked);
}

TEST_F(Snapshot, CancelDuringAStreamStopsItAtTheNextPiece) {
  auto snapshot = make({sources.url("work")});
  const auto& big = entryAt(snapshot->manifest(), "work/sub/big");
  int pieces = 0;
  try {
    snapshot->stream(big.id, 1000, [&](ByteSpan, std::uint64_t) {
      if (++pieces == 3) snapshot->cancel();
    });
    ADD_FAILURE() << "no failure";
  } catch (const Error<FileTransferError>& error) {
    EXPECT_EQ(error.code(), FileTransferError::revoked);
  }
  EXPECT_EQ(pieces, 3);
}

TEST_F(Snapshot, ReleasingTheSnapshotRemovesItsFolder) {
  std::filesystem::path folder;
  {
    auto snapshot = make({sources.url("work")});
    folder = snapshot->directory();
    ::chmod((folder / "work").c_str(), 0500);  // removal copes with a folder that refuses writing
    EXPECT_TRUE(std::filesystem::exists(folder / "work/sub/big"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(parent.list("p").empty());
}

TEST_F(Snapshot, RefusedSelectionsLeaveNothingBehind) {
  sources.fifo("withfifo/pipe");
  sources.file("colon/a:b");
  sources.file("backslash/a\\b");
  sources.file("control/bell\x07");
  sources.file("format/zero\xE2\x80\x8Bwidth");  // U+200B, a format character
  sources.link("badlink/l", "\xFF\xFE");
  sources.link("linked", "work");
  sources.link("via", sources.path().string());
  sources.file("Twin/x");
  sources.file("other/twin/x");
  struct Case {
    std::vector<std::string> urls;
    FileTransferError error;
    const char* label;
  };
  const Case cases[] = {
      {{}, FileTransferError::revoked, "no sources"},
      {{sources.url("withfifo")}, FileTransferError::unsafePath, "a FIFO inside"},
      {{sources.url("colon")}, FileTransferError::unsafePath, "':' in a name"},
      {{sources.url("backslash")}, FileTransferError::unsafePath, "'\\' in a name"},
      {{sources.url("control")}, FileTransferError::unsafePath, "a control character"},
      {{sources.url("format")}, FileTransferError::unsafePath, "a format character"},
      {{sources.url("badlink")}, FileTransferError::unsafePath, "link text not UTF-8"},
      {{sources.url("linked")}, FileTransferError::unsafePath, "a selected link"},
      {{sources.url("via/work")}, FileTransferError::unsafePath, "a link on the source's path"},
      {{sources.url("missing")}, FileTransferError::unavailable, "a missing source"},
      {{sources.path("work").string()}, FileTransferError::unsafePath, "not a file URL"},
      {{sources.url("work") + "/.."}, FileTransferError::unsafePath, "a '..' piece"},
      {{sources.url("Twin"), sources.url("other/twin")}, FileTransferError::invalidManifest, "two items of one name"},
  };
  const std::size_t before = TempTree::openDescriptorCount();
  for (const auto& c : cases) EXPECT_EQ(failure(c.urls), c.error) << c.label;
  EXPECT_EQ(TempTree::openDescriptorCount(), before);
}

TEST_F(Snapshot, ParentMustBeAFolderReachedWithoutLinks) {
  parent.link("link", "p");
  parent.file("file");
  const std::vector<std::string> urls{sources.url("work")};
  for (std::filesystem::path where : {parent.path("link"), parent.path("file"), parent.path("missing"),
                                      std::filesystem::path("relative")}) {
    try {
      FileSnapshot(urls, where, kEntries, kBytes, false, [](std::uint64_t) {}, [] { return true; });
      ADD_FAILURE() << where;
    } catch (const Error<FileTransferError>& error) {
      EXPECT_EQ(error.code(), FileTransferError::unsafePath) << where;
    }
  }
}

TEST_F(Snapshot, DepthAndEntryLimitsHoldExactly) {
  std::string deep = "deep";
  for (int level = 2; level <= 64; ++level) deep += "/d";
  sources.file(deep + "/x");  // the file is at depth 65
  EXPECT_EQ(failure({sources.url("deep")}), FileTransferError::limitExceeded);
  std::filesystem::remove(sources.path(deep + "/x"));
  EXPECT_NO_THROW(make({sources.url("deep")}));  // the last folder is at depth 64

  // "work" holds 6 items counting itself.
  EXPECT_NO_THROW(make({sources.url("work")}, false, 6));
  EXPECT_EQ(failure({sources.url("work")}, false, 5), FileTransferError::limitExceeded);
  EXPECT_EQ(failure({sources.url("work")}, true, kEntries, 200004), FileTransferError::limitExceeded);
  EXPECT_NO_THROW(make({sources.url("work")}, true, kEntries, 200005));
}

TEST(SnapshotByteLimit, CopyModeKeepsTheReserveFreeAndNamesTheCause) {
  constexpr std::uint64_t kReserve = FileSnapshot::kReserveBytes;
  struct Case {
    std::optional<std::uint64_t> capacity;
    std::uint64_t maxBytes;
    bool streaming;
    FileSnapshot::ByteLimit limit;
  };
  const Case cases[] = {
      {kReserve + 1000, kBytes, false, {1000, FileTransferError::insufficientSpace}},
      {kReserve + 1000, 10, false, {10, FileTransferError::limitExceeded}},
      {kReserve + 1000, 1000, false, {1000, FileTransferError::limitExceeded}},
      {kReserve - 1, 10, false, {0, FileTransferError::insufficientSpace}},
      {std::nullopt, 10, false, {0, FileTransferError::insufficientSpace}},
      {kReserve + 1000, kBytes, true, {kBytes, FileTransferError::insufficientSpace}},
      {std::nullopt, 10, true, {10, FileTransferError::insufficientSpace}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSnapshot::byteLimit(c.capacity, c.maxBytes, c.streaming), c.limit)
        << c.capacity.value_or(0) << " " << c.maxBytes << " " << c.streaming;
  }
}

TEST_F(Snapshot, ChangesDuringTheWalkFailWithIntegrity) {
  // A file that grows while it is copied.
  duringProgress = [this] { std::ofstream(sources.path("work/sub/big"), std::ios::app) << "x"; };
  EXPECT_EQ(failure({sources.url("work")}), FileTransferError::integrity);
  // A name added to a folder while the folder is walked.
  sources.file("grow/a");
  duringProgress = [this] { sources.file("grow/added"); };
  EXPECT_EQ(failure({sources.url("grow")}, true), FileTransferError::integrity);
}

TEST_F(Snapshot, AuthorisationLostDuringTheWalkRevokes) {
  duringProgress = [this] { authorized = false; };
  EXPECT_EQ(failure({sources.url("work")}), FileTransferError::revoked);
  authorized = false;
  duringProgress = nullptr;
  EXPECT_EQ(failure({sources.url("work")}, true), FileTransferError::revoked);
}

TEST_F(Snapshot, WriteFailureOfTheCopyIsUnavailable) {
  testing::FileSizeLimit limit(100000);  // the 200000-byte file cannot be copied
  EXPECT_EQ(failure({sources.url("work")}), FileTransferError::unavailable);
}

}  // namespace
}  // namespace quandrel
