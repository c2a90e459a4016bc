#include "engine/paste/direct_file_receiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "runtime/error.h"
#include "runtime/sha256.h"

namespace quandrel {
namespace {

using Kind = TransferEntry::Kind;
using testing::TempTree;

TransferEntry folder(std::vector<std::string> path, std::optional<std::uint16_t> mode = std::nullopt) {
  return TransferEntry{Uuid::random(), std::move(path), Kind::directory, 0, {}, {}, mode};
}
TransferEntry file(std::vector<std::string> path, std::string_view content,
                   std::optional<std::uint16_t> mode = std::nullopt) {
  return TransferEntry{Uuid::random(), std::move(path), Kind::file, content.size(), {}, {}, mode};
}
TransferEntry link(std::vector<std::string> path, std::string target) {
  return TransferEntry{Uuid::random(), std::move(path), Kind::symbolicLink, 0, {}, std::move(target), {}};
}

ByteSpan spanOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

template <class F>
FileTransferError errorOf(F&& f) {
  try {
    f();
  } catch (const Error<FileTransferError>& error) {
    return error.code();
  }
  ADD_FAILURE() << "no error thrown";
  return FileTransferError::invalidManifest;
}

class DirectFileReceiverTest : public ::testing::Test {
protected:
  DirectFileReceiverTest() { tree.folder("dest"); }

  std::unique_ptr<DirectFileReceiver> open() {
    return std::make_unique<DirectFileReceiver>(tree.url("dest"), [this] { return authorized; });
  }
  // A receiver whose small files are made on threads of their own.
  std::unique_ptr<DirectFileReceiver> openPlacing(std::size_t threads = 3) {
    return std::make_unique<DirectFileReceiver>(
        tree.url("dest"), [this] { return authorized; }, std::filesystem::path(), threads);
  }
  // Admits and writes a whole file.
  static void place(DirectFileReceiver& r, const TransferEntry& entry, std::string_view content) {
    ASSERT_TRUE(r.admit(entry));
    if (!content.empty()) r.append(spanOf(content), entry.id, 0);
    r.end(entry.id, sha256Hex(content));
  }
  // Hidden names in `relative` that a replacement or a file being written left behind.
  std::vector<std::string> leftovers(std::string_view relative = "dest") const {
    std::vector<std::string> found;
    for (const auto& name : tree.list(relative))
      if (name.starts_with(DirectFileReceiver::kReplacementPrefix) ||
          name.starts_with(PartialFileRecord::kPartialPrefix))
        found.push_back(name);
    return found;
  }

  TempTree tree;
  bool authorized = true;
};

TEST_F(DirectFileReceiverTest, PlacesTreeAppliesModesReducedByUmaskAndReportsRoots) {
  const mode_t saved = ::umask(022);
  auto r = open();
  const auto top = folder({"Top é:x"}, 0777);
  ASSERT_EQ(errorOf([&] { r->admit(top); }), FileTransferError::unsafePath);  // ":" is refused
  const auto top2 = folder({"Top \u00e9"}, 0777);
  ASSERT_TRUE(r->admit(top2));
  ASSERT_TRUE(r->admit(folder({"Top \u00e9", "inner"})));
  place(*r, file({"Top \u00e9", "inner", "run.sh"}, "#!/bin/sh\n", 0777), "#!/bin/sh\n");
  place(*r, file({"Top \u00e9", "plain"}, ""), "");
  ASSERT_TRUE(r->admit(link({"Top \u00e9", "to-outside"}, "../../../etc/passwd")));
  EXPECT_EQ(tree.mode("dest/Top \u00e9"), 0700u) << "folders stay private until the commit";
  const auto roots = r->commit();
  ::umask(saved);

  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], tree.url("dest") + "/Top%20%C3%A9");
  EXPECT_EQ(tree.mode("dest/Top \u00e9"), 0755u);
  EXPECT_EQ(tree.mode("dest/Top \u00e9/inner"), 0755u);
  EXPECT_EQ(tree.mode("dest/Top \u00e9/inner/run.sh"), 0755u) << "0777 from the peer less the umask";
  EXPECT_EQ(tree.mode("dest/Top \u00e9/plain"), 0644u);
  EXPECT_EQ(tree.read("dest/Top \u00e9/inner/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(r->bytes(), 10u);
  EXPECT_EQ(r->files(), 2u);
  char target[64] = {};
  ASSERT_GT(::readlink(tree.path("dest/Top \u00e9/to-outside").c_str(), target, sizeof target), 0);
  EXPECT_STREQ(target, "../../../etc/passwd") << "links are created as given, never followed";
}

// Entries a hostile sender may craft: none may place anything outside the destination.
TEST_F(DirectFileReceiverTest, HostilePathsAreRefusedAndNothingLandsOutside) {
  tree.folder("outside");
  tree.link("dest/escape", "../outside");  // planted in the destination beforehand
  struct Case {
    const char* label;
    TransferEntry entry;
    FileTransferError error;
  };
  const std::string nul("a\0b", 3);
  const Case cases[] = {
      {"dot-dot component", file({"..", "x"}, "data"), FileTransferError::unsafePath},
      {"dot-dot inside", file({"new", "..", "x"}, "data"), FileTransferError::unsafePath},
      {"slash in component", file({"a/b"}, "data"), FileTransferError::unsafePath},
      {"absolute-looking", file({"/etc"}, "data"), FileTransferError::unsafePath},
      {"empty component", file({""}, "data"), FileTransferError::unsafePath},
      {"NUL in component", file({nul}, "data"), FileTransferError::unsafePath},
      {"backslash", file({"a\\b"}, "data"), FileTransferError::unsafePath},
      {"no path", file({}, "data"), FileTransferError::invalidSequence},
      {"parent never announced", file({"missing", "x"}, "data"), FileTransferError::unsafePath},
      {"through a planted link", file({"escape", "x"}, "data"), FileTransferError::unsafePath},
      {"permissions above 0777", file({"p"}, "data", 04755), FileTransferError::invalidManifest},
      {"link without target", link({"l"}, ""), FileTransferError::invalidManifest},
  };
  for (const auto& c : cases) {
    auto r = open();
    EXPECT_EQ(errorOf([&] { r->admit(c.entry); }), c.error) << c.label;
  }
  EXPECT_TRUE(tree.list("outside").empty());
  EXPECT_EQ(tree.list("dest"), std::vector<std::string>{"escape"});
}

TEST_F(DirectFileReceiverTest, ReceivedLinkIsNeverEnteredByLaterEntries) {
  tree.folder("outside");
  auto r = open();
  ASSERT_TRUE(r->admit(folder({"top"})));
  ASSERT_TRUE(r->admit(link({"top", "hop"}, tree.path("outside").string())));
  EXPECT_EQ(errorOf([&] { r->admit(file({"top", "hop", "x"}, "data")); }), FileTransferError::unsafePath);
  EXPECT_EQ(errorOf([&] { r->admit(folder({"top", "hop"})); }), FileTransferError::destinationExists);
  EXPECT_TRUE(tree.list("outside").empty());
}

TEST_F(DirectFileReceiverTest, FolderSwappedForLinkAfterAdmissionIsNotFollowed) {
  tree.folder("outside");
  auto r = open();
  ASSERT_TRUE(r->admit(folder({"top"})));
  ASSERT_EQ(::rmdir(tree.path("dest/top").c_str()), 0);
  tree.link("dest/top", "../outside");
  EXPECT_EQ(errorOf([&] { r->admit(file({"top", "x"}, "data")); }), FileTransferError::unsafePath);
  // A real folder of the same name made by someone else is not this pull's either.
  ASSERT_EQ(::unlink(tree.path("dest/top").c_str()), 0);
  tree.folder("dest/top");
  EXPECT_EQ(errorOf([&] { r->admit(file({"top", "x"}, "data")); }), FileTransferError::unsafePath);
  EXPECT_TRUE(tree.list("outside").empty());
}

// Folders stay open between entries: each later entry must still find every
// level under its name, with its identity, before anything is made in it.
TEST_F(DirectFileReceiverTest, FolderHeldOpenIsCheckedAgainForEveryEntry) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> swap;
  };
  const auto move = [](TempTree& t, const char* from, const char* to) {
    ASSERT_EQ(::rename(t.path(from).c_str(), t.path(to).c_str()), 0);
  };
  const std::vector<Case> cases{
      {"top moved out, a link in its place",
       [&](TempTree& t) {
         move(t, "dest/top", "outside/top");
         t.link("dest/top", "../outside/top");
       }},
      {"top moved out, a new folder of that name",
       [&](TempTree& t) {
         move(t, "dest/top", "outside/top");
         t.folder("dest/top");
         t.folder("dest/top/sub");
       }},
      {"sub moved out, a link in its place",
       [&](TempTree& t) {
         move(t, "dest/top/sub", "outside/sub");
         t.link("dest/top/sub", "../../outside/sub");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.folder("dest");
    t.folder("outside");
    DirectFileReceiver r(t.url("dest"), [] { return true; });
    ASSERT_TRUE(r.admit(folder({"top"})));
    ASSERT_TRUE(r.admit(folder({"top", "sub"})));
    place(r, file({"top", "sub", "a"}, "a"), "a");
    c.swap(t);
    EXPECT_EQ(errorOf([&] { r.admit(file({"top", "sub", "b"}, "b")); }), FileTransferError::unsafePath);
    EXPECT_EQ(errorOf([&] { r.admit(folder({"top", "sub", "c"})); }), FileTransferError::unsafePath);
    EXPECT_FALSE(std::filesystem::exists(t.path("outside/top/sub/b")));
    EXPECT_FALSE(std::filesystem::exists(t.path("outside/sub/b")));
    EXPECT_FALSE(std::filesystem::exists(t.path("outside/sub/c")));
  }
  // The same folders back in their places are this pull's again.
  tree.folder("outside");
  auto r = open();
  ASSERT_TRUE(r->admit(folder({"top"})));
  place(*r, file({"top", "a"}, "a"), "a");
  ASSERT_EQ(::rename(tree.path("dest/top").c_str(), tree.path("outside/top").c_str()), 0);
  EXPECT_EQ(errorOf([&] { r->admit(file({"top", "b"}, "b")); }), FileTransferError::unsafePath);
  ASSERT_EQ(::rename(tree.path("outside/top").c_str(), tree.path("dest/top").c_str()), 0);
  place(*r, file({"top", "b"}, "b"), "b");
  EXPECT_EQ(tree.read("dest/top/b"), "b");
}

TEST_F(DirectFileReceiverTest, PieceAndDigestRules) {
  auto r = open();
  const auto entry = file({"f"}, "hello");
  ASSERT_TRUE(r->admit(entry));
  EXPECT_EQ(errorOf([&] { r->admit(file({"g"}, "x")); }), FileTransferError::invalidSequence) << "file still open";
  EXPECT_EQ(errorOf([&] { r->commit(); }), FileTransferError::incomplete);
  EXPECT_EQ(errorOf([&] { r->append(spanOf("he"), entry.id, 1); }), FileTransferError::invalidSequence);
  EXPECT_EQ(errorOf([&] { r->append(spanOf("he"), Uuid::random(), 0); }), FileTransferError::invalidSequence);
  EXPECT_EQ(errorOf([&] { r->append({}, entry.id, 0); }), FileTransferError::invalidSequence);
  EXPECT_EQ(errorOf([&] { r->append(spanOf("hello!"), entry.id, 0); }), FileTransferError::invalidSequence);
  const Bytes large(65537, 'x');
  EXPECT_EQ(errorOf([&] { r->append(large, entry.id, 0); }), FileTransferError::invalidSequence);
  r->append(spanOf("hel"), entry.id, 0);
  EXPECT_EQ(errorOf([&] { r->end(entry.id, sha256Hex(std::string_view("hel"))); }), FileTransferError::integrity)
      << "short file";
  r->append(spanOf("lo"), entry.id, 3);
  std::string upper = sha256Hex(std::string_view("hello"));
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(errorOf([&] { r->end(entry.id, upper); }), FileTransferError::integrity);
  EXPECT_EQ(errorOf([&] { r->end(entry.id, sha256Hex(std::string_view("jello"))); }), FileTransferError::integrity);
  r->end(entry.id, sha256Hex(std::string_view("hello")));
  EXPECT_EQ(tree.read("dest/f"), "hello");
}

// A file carries its name only once all of it has arrived and its digest
// holds; until then it is a hidden file of the pull's own beside it.
TEST_F(DirectFileReceiverTest, FileTakesItsNameOnlyOnceItsDigestHolds) {
  auto r = open();
  const auto entry = file({"f.txt"}, "hello");
  ASSERT_TRUE(r->admit(entry));
  r->append(spanOf("hel"), entry.id, 0);
  EXPECT_FALSE(tree.exists("dest/f.txt"));
  ASSERT_EQ(leftovers().size(), 1u);
  EXPECT_EQ(tree.read("dest/" + leftovers()[0]), "hel");
  r->append(spanOf("lo"), entry.id, 3);
  EXPECT_EQ(errorOf([&] { r->end(entry.id, sha256Hex(std::string_view("jello"))); }), FileTransferError::integrity);
  EXPECT_FALSE(tree.exists("dest/f.txt"));
  r->end(entry.id, sha256Hex(std::string_view("hello")));
  EXPECT_EQ(tree.list("dest"), std::vector<std::string>{"f.txt"});

  // An item that took the name meanwhile is never replaced.
  const auto second = file({"g.txt"}, "mine");
  ASSERT_TRUE(r->admit(second));
  r->append(spanOf("mine"), second.id, 0);
  tree.file("dest/g.txt", "someone else's");
  EXPECT_EQ(errorOf([&] { r->end(second.id, sha256Hex(std::string_view("mine"))); }),
            FileTransferError::destinationExists);
  r->cancel();
  EXPECT_EQ(tree.read("dest/g.txt"), "someone else's");
  EXPECT_TRUE(leftovers().empty());
}

// The program dies in the middle of a file (here a child process that exits
// without any clean-up): the item's name was never taken, and the next
// start's removal of leftovers takes the half-written file away.
TEST_F(DirectFileReceiverTest, FileOfAPullThatDiedIsRemovedAtTheNextStart) {
  const auto records = tree.path("state/Pasting");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto allowed = [] { return true; };
    DirectFileReceiver r(tree.url("dest"), allowed, records);
    const auto big = file({"top", "big.bin"}, std::string(100, 'x'));
    bool placed = r.admit(folder({"top"})) && r.admit(big);
    if (placed) r.append(spanOf(std::string(50, 'x')), big.id, 0);
    std::_Exit(placed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(tree.exists("dest/top/big.bin"));
  EXPECT_EQ(leftovers("dest/top").size(), 1u);

  EXPECT_EQ(PartialFileRecord::removeLeftovers(records), 1u);
  EXPECT_TRUE(tree.list("dest/top").empty());
  EXPECT_TRUE(tree.list("state/Pasting").empty());
}

TEST_F(DirectFileReceiverTest, ExistingItemsFollowTheChoice) {
  tree.file("dest/report.txt", "old");
  tree.folder("dest/photos");
  tree.file("dest/photos/kept.jpg", "kept", 0600);
  auto r = open();
  const auto report = file({"report.txt"}, "new");
  EXPECT_EQ(errorOf([&] { r->admit(report); }), FileTransferError::destinationExists);

  r->setConflictChoice(FileConflictChoice::skipAll);
  EXPECT_FALSE(r->admit(report));
  EXPECT_FALSE(r->admit(folder({"photos"}))) << "skip: the folder is not merged";
  EXPECT_EQ(errorOf([&] { r->admit(file({"photos", "new.jpg"}, "n")); }), FileTransferError::unsafePath);

  r->setConflictChoice(FileConflictChoice::overwriteAll);
  ASSERT_TRUE(r->admit(folder({"photos"}, 0700)));
  place(*r, file({"photos", "new.jpg"}, "n"), "n");
  place(*r, report, "new");
  r->commit();
  EXPECT_EQ(tree.read("dest/report.txt"), "new");
  EXPECT_EQ(tree.list("dest/photos"), (std::vector<std::string>{"kept.jpg", "new.jpg"}));
  EXPECT_EQ(tree.mode("dest/photos"), 0755u) << "a merged folder keeps its permissions";
  EXPECT_TRUE(leftovers().empty());

  auto again = open();
  again->setConflictChoice(FileConflictChoice::cancel);
  EXPECT_EQ(errorOf([&] { again->admit(report); }), FileTransferError::revoked);
}

TEST_F(DirectFileReceiverTest, OverwriteReplacesAcrossKindsWithoutLeftovers) {
  tree.file("dest/a", "file becomes folder");
  tree.folder("dest/b");
  tree.file("dest/b/deep/inner.txt", "folder becomes file");
  tree.file("dest/c", "file becomes link");
  auto r = open();
  r->setConflictChoice(FileConflictChoice::overwriteAll);
  ASSERT_TRUE(r->admit(folder({"a"})));
  const auto b = file({"b"}, "now a file");
  ASSERT_TRUE(r->admit(b));
  EXPECT_TRUE(tree.exists("dest/b/deep/inner.txt")) << "the old folder stays until the new file is complete";
  r->append(spanOf("now a file"), b.id, 0);
  r->end(b.id, sha256Hex(std::string_view("now a file")));
  ASSERT_TRUE(r->admit(link({"c"}, "target")));
  r->commit();
  struct stat status {};
  ASSERT_EQ(::lstat(tree.path("dest/a").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(tree.read("dest/b"), "now a file");
  ASSERT_EQ(::lstat(tree.path("dest/c").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DirectFileReceiverTest, CancelRemovesOnlyTheFileBeingWritten) {
  tree.file("dest/old.txt", "precious");
  auto r = open();
  place(*r, file({"done.txt"}, "complete"), "complete");
  r->setConflictChoice(FileConflictChoice::overwriteAll);
  const auto replacing = file({"old.txt"}, "half of new");
  ASSERT_TRUE(r->admit(replacing));
  r->append(spanOf("half"), replacing.id, 0);
  r->cancel();
  EXPECT_EQ(tree.read("dest/old.txt"), "precious");
  EXPECT_EQ(tree.read("dest/done.txt"), "complete");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(errorOf([&] { r->admit(file({"more"}, "x")); }), FileTransferError::revoked);

  auto fresh = open();
  const auto partial = file({"partial.bin"}, "0123456789");
  ASSERT_TRUE(fresh->admit(partial));
  fresh->append(spanOf("01234"), partial.id, 0);
  fresh.reset();  // releasing cancels
  EXPECT_FALSE(tree.exists("dest/partial.bin"));
}

TEST_F(DirectFileReceiverTest, RefusesWhenNotAuthorisedOrEmpty) {
  auto r = open();
  EXPECT_EQ(errorOf([&] { r->commit(); }), FileTransferError::incomplete) << "no top-level entry yet";
  authorized = false;
  EXPECT_EQ(errorOf([&] { r->admit(folder({"x"})); }), FileTransferError::revoked);
  EXPECT_EQ(errorOf([&] { open(); }), FileTransferError::revoked);
  authorized = true;
  EXPECT_EQ(errorOf([&] { DirectFileReceiver(tree.url("missing"), [] { return true; }); }),
            FileTransferError::unsafePath);
  tree.link("hop", "dest");
  EXPECT_EQ(errorOf([&] { DirectFileReceiver(tree.url("hop"), [] { return true; }); }),
            FileTransferError::unsafePath);
  EXPECT_EQ(errorOf([&] { DirectFileReceiver("https://example.invalid/x", [] { return true; }); }),
            FileTransferError::revoked);
}

// Folders are told apart by their names as the file system sees them: on a
// volume that keeps case, "Docs" and "docs" are two folders, and each keeps
// its own contents.
TEST_F(DirectFileReceiverTest, NamesDifferingOnlyInCaseStayApartOnACaseKeepingVolume) {
  auto r = open();
  ASSERT_TRUE(r->admit(folder({"Docs"})));
  ASSERT_TRUE(r->admit(folder({"docs"})));
  place(*r, file({"Docs", "upper.txt"}, "U"), "U");
  place(*r, file({"docs", "lower.txt"}, "l"), "l");
  EXPECT_EQ(r->commit().size(), 2u);
  EXPECT_EQ(tree.list("dest/Docs"), std::vector<std::string>{"upper.txt"});
  EXPECT_EQ(tree.list("dest/docs"), std::vector<std::string>{"lower.txt"});
}

TEST_F(DirectFileReceiverTest, FileLargerThanTheFreeSpaceIsRefusedBeforeCreation) {
  auto r = open();
  auto huge = file({"huge"}, "");
  huge.size = std::uint64_t{1} << 60;
  EXPECT_EQ(errorOf([&] { r->admit(huge); }), FileTransferError::insufficientSpace);
  EXPECT_FALSE(tree.exists("dest/huge"));
}

// Small files made on the placement threads: every file has its name, its
// content and its mode once the commit returns, folders get theirs only
// after their files, and a file of a folder left behind is still made in
// that very folder.
TEST_F(DirectFileReceiverTest, PlacedFilesAllHaveTheirNamesBeforeTheCommitReturns) {
  const mode_t saved = ::umask(022);
  auto r = openPlacing(1);
  ASSERT_TRUE(r->admit(folder({"top"}, 0750)));
  // Over the placed size: written as it arrives, in two pieces.
  const std::string large(DirectFileReceiver::kPlacedFileBytes + 1, 'L');
  const auto largeEntry = file({"top", "large.bin"}, large);
  ASSERT_TRUE(r->admit(largeEntry));
  r->append(spanOf(std::string_view(large).substr(0, 65536)), largeEntry.id, 0);
  EXPECT_EQ(leftovers("dest/top").size(), 1u);
  r->append(spanOf(std::string_view(large).substr(65536)), largeEntry.id, 65536);
  r->end(largeEntry.id, sha256Hex(large));
  for (int f = 0; f < 20; ++f) {
    const std::string folderName = "folder " + std::to_string(f);
    ASSERT_TRUE(r->admit(folder({"top", folderName})));
    for (int i = 0; i < 30; ++i) {
      const std::string content = folderName + " file " + std::to_string(i);
      place(*r, file({"top", folderName, std::to_string(i) + ".txt"}, content, i % 2 ? 0600 : 0777), content);
    }
  }
  EXPECT_EQ(r->commit().size(), 1u);
  EXPECT_EQ(tree.read("dest/top/folder 19/29.txt"), "folder 19 file 29") << "the last file handed over";
  ::umask(saved);

  EXPECT_EQ(tree.mode("dest/top"), 0750u);
  for (int f = 0; f < 20; ++f) {
    const std::string folderName = "dest/top/folder " + std::to_string(f);
    ASSERT_EQ(tree.list(folderName).size(), 30u) << folderName;
    EXPECT_EQ(tree.mode(folderName), 0755u);
    for (int i = 0; i < 30; ++i) {
      const std::string name = folderName + "/" + std::to_string(i) + ".txt";
      EXPECT_EQ(tree.read(name), "folder " + std::to_string(f) + " file " + std::to_string(i));
      EXPECT_EQ(tree.mode(name), i % 2 ? 0600u : 0755u) << name;
    }
  }
  EXPECT_EQ(tree.read("dest/top/large.bin"), large);
  EXPECT_EQ(r->files(), 601u);
  EXPECT_TRUE(leftovers("dest/top").empty());
}

// A file handed to the placement is an existing item to the entries after
// it, even before it has its name; one whose name another item took
// meanwhile is never put over it, and its failure ends the pull.
TEST_F(DirectFileReceiverTest, PlacedFileKeepsTheRulesOfNamesAndConflicts) {
  {
    auto r = openPlacing();
    place(*r, file({"a"}, "first"), "first");
    EXPECT_EQ(errorOf([&] { r->admit(folder({"a"})); }), FileTransferError::destinationExists);
    EXPECT_EQ(tree.read("dest/a"), "first");
    r->setConflictChoice(FileConflictChoice::skipAll);
    place(*r, file({"b"}, "second"), "second");
    EXPECT_FALSE(r->admit(file({"b"}, "again")));
    EXPECT_EQ(tree.read("dest/b"), "second");
  }
  auto r = openPlacing();
  const auto mine = file({"g.txt"}, "mine");
  ASSERT_TRUE(r->admit(mine));
  r->append(spanOf("mine"), mine.id, 0);
  EXPECT_TRUE(leftovers().empty()) << "nothing is on the disk before the digest holds";
  tree.file("dest/g.txt", "someone else's");
  r->end(mine.id, sha256Hex(std::string_view("mine")));
  EXPECT_EQ(errorOf([&] { r->commit(); }), FileTransferError::destinationExists);
  EXPECT_EQ(errorOf([&] { r->admit(file({"h.txt"}, "h")); }), FileTransferError::destinationExists);
  r->cancel();
  EXPECT_EQ(tree.read("dest/g.txt"), "someone else's");
  EXPECT_TRUE(leftovers().empty());
}

// A cancelled pull keeps every file whose digest held, each complete under
// its name, and leaves nothing half-made or hidden behind.
TEST_F(DirectFileReceiverTest, CancelledPlacementKeepsEveryCompleteFile) {
  auto r = openPlacing(1);
  const std::string content(64, 'c');
  for (int i = 0; i < 500; ++i) place(*r, file({std::to_string(i)}, content), content);
  const auto half = file({"half"}, "0123456789");
  ASSERT_TRUE(r->admit(half));
  r->append(spanOf("01234"), half.id, 0);
  r->cancel();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(tree.exists("dest/half"));
  ASSERT_EQ(tree.list("dest").size(), 500u);
  for (const auto& name : tree.list("dest")) EXPECT_EQ(tree.read("dest/" + name), content) << name;
  EXPECT_EQ(errorOf([&] { r->admit(file({"more"}, "x")); }), FileTransferError::revoked);
}

// A placed file's folder is on the pull's record, for the next start to
// clean should the program die, before the file is made there.
TEST_F(DirectFileReceiverTest, PlacedFileFolderIsOnRecordBeforeTheFileIsMade) {
  const auto records = tree.path("state/Pasting");
  DirectFileReceiver r(
      tree.url("dest"), [] { return true; }, records, 1);
  ASSERT_TRUE(r.admit(folder({"top"})));
  place(r, file({"top", "a"}, "a"), "a");
  // The same name again waits for the file: by then it has been made.
  EXPECT_EQ(errorOf([&] { r.admit(file({"top", "a"}, "b")); }), FileTransferError::destinationExists);
  EXPECT_EQ(tree.read("dest/top/a"), "a");
  const auto record = tree.list("state/Pasting");
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(tree.read("state/Pasting/" + record[0]), tree.url("dest/top") + "\n");
}

}  // namespace
}  // namespace quandrel
