// Two installed programs on two computers of a private link, paired, with a
// paste of copied files as a person makes it: files and a folder tree copied
// on one display (xclip owning the CLIPBOARD selection as a file manager's
// "text/uri-list") are pasted on the other with the desktop action "Paste
// from Quandrel" on a folder there (the program started again with the
// folder), and arrive byte for byte, with their folders, their symbolic link
// as a link and their permission bits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/fileio/file_url.h"
#include "engine/pairing/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "runtime/uuid.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Identity;
using testing::kProgramPatience;
using testing::ProgramSide;
using testing::waitUntil;

// The copy is 200 MiB and more: a slow build still moves it well within this.
constexpr std::chrono::milliseconds kPastePatience{240000};

std::string laneReady(const std::string& peer) { return "File channel ready peer=" + peer; }
std::string offerArrived(const std::string& peer) { return "Files offered peer=" + peer; }
std::string pasted(const std::string& peer) { return "Files pasted peer=" + peer; }

void writeRandomFile(const fs::path& file, std::size_t bytes, std::uint32_t seed, fs::perms mode) {
  std::mt19937 random(seed);
  std::vector<char> block(1 << 20);
  std::ofstream out(file, std::ios::binary);
  for (std::size_t left = bytes; left > 0;) {
    for (auto& byte : block) byte = static_cast<char>(random());
    const std::size_t count = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(count));
    left -= count;
  }
  out.close();
  fs::permissions(file, mode);
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

class FilePasteProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }

  void TearDown() override {
    copiers_.clear();
    PairedProgramsTest::TearDown();
  }

  // The side's rules for `peer` with files accepted from it.
  static void acceptFilesFrom(const ProgramSide& side, const Identity& peer) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(peer.id);
    ASSERT_TRUE(id.has_value()) << peer.id;
    PeerPreferences rules = preferences.preferences(*id);
    rules.receiveFiles = true;
    preferences.set(rules, *id);
    store.save(preferences);
  }

  // Copies `items` on the side's display the way a file manager does.
  void copyFiles(const ProgramSide& side, const std::vector<fs::path>& items) {
    std::string list;
    for (const auto& item : items) {
      const auto url = fileio::fileUrlOfPath(item.string());
      ASSERT_TRUE(url.has_value()) << item;
      list += *url + "\r\n";
    }
    const fs::path payload = scratch_ / "copied-uri-list";
    {
      std::ofstream out(payload, std::ios::binary);
      out << list;
    }
    copiers_.emplace_back(std::vector<std::string>{"xclip", "-quiet", "-display", side.display(), "-selection",
                                                   "clipboard", "-t", "text/uri-list", "-i", payload.string()},
                          output_ / (side.label() + "-xclip.log"), true);
  }

  std::vector<ChildProcess> copiers_;
};

TEST_F(FilePasteProgramIntegrationTest, CopiedFilesAndTreesArriveWhole) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ASSERT_NO_FATAL_FAILURE(acceptFilesFrom(b, ida));

  // On a: a file whose name has accents, spaces and "#", and a tree with a nested
  // folder, a 200 MiB file, an executable and a link inside the tree.
  const fs::path source = scratch_ / "a-desk";
  fs::create_directories(source / "Tree" / "sub" / "deeper");
  const fs::path note = source / "notes \xC3\xA9t\xC3\xA9 caf\xC3\xA9 #1.txt";
  writeRandomFile(note, 12345, 1, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeRandomFile(source / "Tree" / "sub" / "deeper" / "large.bin", std::size_t{200} << 20, 2,
                  fs::perms::owner_read | fs::perms::owner_write);
  writeRandomFile(source / "Tree" / "run.sh", 100, 3, fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);
  fs::create_symlink("sub/deeper/large.bin", source / "Tree" / "link");
  const fs::path destination = scratch_ / "b-pasted";
  fs::create_directories(destination);

  a.startProgram();
  b.startProgram();
  ASSERT_TRUE(waitUntil([&] { return a.count(laneReady(idb.id)) > 0 && b.count(laneReady(ida.id)) > 0; },
                        kProgramPatience))
      << "the file lanes did not connect\n"
      << logs();

  ASSERT_NO_FATAL_FAILURE(copyFiles(a, {note, source / "Tree"}));
  ASSERT_TRUE(waitUntil([&] { return b.count(offerArrived(ida.id)) > 0; }, kProgramPatience))
      << "b never heard of the copied files\n"
      << logs();

  // "Paste from Quandrel" on b's folder.
  b.runInSession({ProgramSide::kProgramName, "--paste-into", destination.string()});
  const bool done = waitUntil([&] { return b.count(pasted(ida.id)) > 0; }, kPastePatience);
  b.screenshot("after-paste");
  ASSERT_TRUE(done) << "the paste did not finish\n" << logs();
  // The person reads it in b's window.
  EXPECT_TRUE(waitUntil(
      [&] { return b.windowText(fs::path(testing::kWindowReader)).find(": Copy complete.") != std::string::npos; },
      kProgramPatience))
      << b.windowText(fs::path(testing::kWindowReader));

  const fs::path tree = destination / "Tree";
  EXPECT_TRUE(sameBytes(note, destination / note.filename()));
  EXPECT_TRUE(sameBytes(source / "Tree" / "sub" / "deeper" / "large.bin", tree / "sub" / "deeper" / "large.bin"));
  EXPECT_TRUE(sameBytes(source / "Tree" / "run.sh", tree / "run.sh"));
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(tree / "link")));
  EXPECT_EQ(fs::read_symlink(tree / "link"), fs::path("sub/deeper/large.bin"));
  // Permission bits arrive under the receiving program's umask (022 here).
  const auto mode = [](const fs::path& item) { return fs::status(item).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode(tree / "run.sh"), mode(source / "Tree" / "run.sh"));
  EXPECT_EQ(mode(destination / note.filename()), mode(note));
  // Nothing but the pasted items lands in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(destination)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tree", note.filename().string()}));
}

}  // namespace
}  // namespace quandrel
