// Two installed programs on two computers of a private link, paired, with a
// paste of copied files as a person makes it: files and a folder tree copied
// on one display (xclip owning the CLIPBOARD selection as a file manager's
// "text/uri-list") are pasted on the other with the desktop action "Paste
// from Quandrel" on a folder there (the program started again with the
// folder), and arrive byte for byte, with their folders, their symbolic link
// as a link and their permission bits. What the person sees when items
// exist, when the link goes or the paste is cancelled mid-file is read from
// the pasting program's window; a crafted peer (hostile_file_peer) shows
// that a trusted peer's paths never lead outside the folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/fileio/file_url.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/transport/device_identity.h"
#include "platform/linux/testing/child_process.h"
#include "runtime/uuid.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::clipboardOwnerCommand;
using testing::commandOutput;
using testing::Identity;
using testing::kProgramPatience;
using testing::ProgramSide;
using testing::readTextFile;
using testing::shellLine;
using testing::waitUntil;

// The copy is 200 MiB and more: a slow build still moves it well within this.
constexpr std::chrono::milliseconds kPastePatience{240000};

// The large files of the tests, each hundreds to thousands of chunks. A
// sanitized program moves bytes many times slower: its files are a few MiB,
// and its slowed link slower in proportion, so a slowed copy still streams
// for over ten seconds.
constexpr std::size_t kTreeFileBytes = (testing::kSanitizedProgram ? std::size_t{6} : std::size_t{200}) << 20;
constexpr std::size_t kSlowFileBytes = (testing::kSanitizedProgram ? std::size_t{8} : std::size_t{64}) << 20;
constexpr const char* kSlowRate = testing::kSanitizedProgram ? "5mbit" : "40mbit";

std::string fileLaneReady(const std::string& peer) { return "File channel ready peer=" + peer; }
std::string offerArrived(const std::string& peer) { return "Files offered peer=" + peer; }
std::string pasted(const std::string& peer) { return "Files pasted peer=" + peer; }

// The crafted peer of the hostile-path test (hostile_file_peer.cpp).
constexpr std::string_view kHostileFilePeer = QUANDREL_E2E_HOSTILE_FILE_PEER;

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
    copiers_.emplace_back(clipboardOwnerCommand(side.display(), "text/uri-list", payload),
                          output_ / (side.label() + "-xclip.log"), true);
  }

  // Both programs paired, b accepting a's files, started with their file
  // lanes connected, and `items` copied on a until b has heard of them.
  void offerFromA(Identity& ida, Identity& idb, const std::vector<fs::path>& items) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(acceptFilesFrom(*b_, ida));
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(fileLaneReady(idb.id)) > 0 && b_->count(fileLaneReady(ida.id)) > 0; },
                          kProgramPatience))
        << "the file lanes did not connect\n"
        << logs();
    ASSERT_NO_FATAL_FAILURE(copyFiles(*a_, items));
    ASSERT_TRUE(waitUntil([&] { return b_->count(offerArrived(ida.id)) > 0; }, kProgramPatience))
        << "b never heard of the copied files\n"
        << logs();
  }

  // "Paste from Quandrel" on b's folder `destination`.
  void pasteOnB(const fs::path& destination) {
    b_->runInSession({ProgramSide::kProgramName, "--paste-into", destination.string()});
  }

  // Whether b's windows show `text` before the patience runs out.
  bool bShows(std::string_view text, std::chrono::milliseconds patience = kProgramPatience) {
    return waitUntil([&] { return windowOfB().find(text) != std::string::npos; }, patience);
  }

  std::string windowOfB() const { return b_->windowText(fs::path(testing::kWindowReader)); }

  // The person presses `button` on b's panel, once it can be pressed.
  void pressOnB(const std::string& button) {
    ASSERT_TRUE(waitUntil([&] { return b_->pressButton(fs::path(testing::kButtonPresser), button); },
                          kProgramPatience))
        << "b offers no \"" << button << "\" button\n"
        << windowOfB();
  }

  // Slows a's side of the link to `kSlowRate` (about 5 MB/s, a sanitized
  // program's 0.6 MB/s), or gives it its speed back.
  void slowLink(bool slow) {
    std::vector<std::string> command{"tc", "qdisc", slow ? "add" : "del", "dev", "q0", "root"};
    if (slow) command.insert(command.end(), {"tbf", "rate", kSlowRate, "burst", "64kb", "latency", "500ms"});
    const std::string answer = commandOutput(shellLine(network_->onLocalMachine(command)) + " 2>&1");
    ASSERT_TRUE(answer.empty()) << "the link's speed could not be changed: " << answer;
  }

  // A 64 MiB file (`large_`, 8 MiB for a sanitized program) copied on a
  // and pasted on b into `destination_` over a slowed link (it takes over
  // ten seconds), until its first MiB has arrived.
  void startSlowLargePaste(Identity& ida, Identity& idb) {
    const fs::path source = scratch_ / "a-desk";
    fs::create_directories(source);
    large_ = source / "large.bin";
    writeRandomFile(large_, kSlowFileBytes, 31, fs::perms::owner_read | fs::perms::owner_write);
    destination_ = scratch_ / "b-pasted";
    fs::create_directories(destination_);
    ASSERT_NO_FATAL_FAILURE(offerFromA(ida, idb, {large_}));
    ASSERT_NO_FATAL_FAILURE(slowLink(true));
    pasteOnB(destination_);
    // The file streams under a hidden name of its own until it is whole.
    ASSERT_TRUE(waitUntil(
        [&] {
          std::error_code failed;
          for (const auto& entry : fs::directory_iterator(destination_, failed)) {
            std::error_code absent;
            const std::uintmax_t size = fs::file_size(entry.path(), absent);
            if (!absent && size >= (std::uintmax_t{1} << 20) && entry.path().filename() != "large.bin") return true;
          }
          return false;
        },
        kProgramPatience))
        << "the copy never started streaming\n"
        << logs();
  }

  std::vector<ChildProcess> copiers_;
  fs::path large_;
  fs::path destination_;
};

// Every name in `folder`, hidden ones too, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilePasteProgramIntegrationTest, CopiedFilesAndTreesArriveWhole) {
  ProgramSide& b = *b_;

  // On a: a file whose name has accents, spaces and "#", and a tree with a nested
  // folder, a 200 MiB file (6 MiB for a sanitized program), an executable
  // and a link inside the tree.
  const fs::path source = scratch_ / "a-desk";
  fs::create_directories(source / "Tree" / "sub" / "deeper");
  const fs::path note = source / "notes \xC3\xA9t\xC3\xA9 caf\xC3\xA9 #1.txt";
  writeRandomFile(note, 12345, 1, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeRandomFile(source / "Tree" / "sub" / "deeper" / "large.bin", kTreeFileBytes, 2,
                  fs::perms::owner_read | fs::perms::owner_write);
  writeRandomFile(source / "Tree" / "run.sh", 100, 3, fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);
  fs::create_symlink("sub/deeper/large.bin", source / "Tree" / "link");
  const fs::path destination = scratch_ / "b-pasted";
  fs::create_directories(destination);

  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(offerFromA(ida, idb, {note, source / "Tree"}));

  // "Paste from Quandrel" on b's folder.
  b.runInSession({ProgramSide::kProgramName, "--paste-into", destination.string()});
  const bool done = waitUntil([&] { return b.count(pasted(ida.id)) > 0; }, kPastePatience);
  b.screenshot("after-paste");
  ASSERT_TRUE(done) << "the paste did not finish\n" << logs();
  // The person reads it in b's window.
  EXPECT_TRUE(waitUntil(
      [&] {
        return b.windowText(fs::path(testing::kWindowReader)).find(": Copy complete: 2 items copied.") !=
               std::string::npos;
      },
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
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"Tree", note.filename().string()}));
}

// Pasting a selection again into the same folder asks once what to do with
// the items already there: "Skip All" leaves every one of them as it was,
// "Overwrite All" replaces each with the sender's current bytes.
TEST_F(FilePasteProgramIntegrationTest, ExistingItemsAreSkippedOrOverwrittenAsChosen) {
  const fs::path source = scratch_ / "a-desk";
  fs::create_directories(source / "Folder");
  const fs::path report = source / "report.txt";
  const fs::path inner = source / "Folder" / "inner.bin";
  const auto mode = fs::perms::owner_read | fs::perms::owner_write;
  writeRandomFile(report, 5000, 11, mode);
  writeRandomFile(inner, 70000, 12, mode);
  // What the first paste brings, kept to compare with after the skip.
  const fs::path first = scratch_ / "first";
  fs::create_directories(first);
  fs::copy_file(report, first / "report.txt");
  fs::copy_file(inner, first / "inner.bin");
  const fs::path destination = scratch_ / "b-pasted";
  fs::create_directories(destination);

  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(offerFromA(ida, idb, {report, source / "Folder"}));
  pasteOnB(destination);
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kPastePatience))
      << "the first paste did not finish\n" << logs();
  ASSERT_TRUE(sameBytes(report, destination / "report.txt"));
  ASSERT_TRUE(sameBytes(inner, destination / "Folder" / "inner.bin"));

  // a's files change (other bytes, other sizes) while the selection stays copied.
  writeRandomFile(report, 6000, 21, mode);
  writeRandomFile(inner, 90000, 22, mode);

  pasteOnB(destination);
  const bool asked = bShows("Some items already exist. Choose how to handle all conflicts in this copy.");
  b_->screenshot("conflict");
  ASSERT_TRUE(asked) << "b did not ask about the existing items\n" << windowOfB() << logs();
  ASSERT_NO_FATAL_FAILURE(pressOnB("Skip All"));
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 2; }, kPastePatience))
      << "the skipping paste did not finish\n" << logs();
  EXPECT_TRUE(sameBytes(first / "report.txt", destination / "report.txt"));
  EXPECT_TRUE(sameBytes(first / "inner.bin", destination / "Folder" / "inner.bin"));

  pasteOnB(destination);
  ASSERT_NO_FATAL_FAILURE(pressOnB("Overwrite All"));
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 3; }, kPastePatience))
      << "the overwriting paste did not finish\n" << logs();
  EXPECT_TRUE(sameBytes(report, destination / "report.txt"));
  EXPECT_TRUE(sameBytes(inner, destination / "Folder" / "inner.bin"));
  // No replacement is left beside the items it replaced.
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"Folder", "report.txt"}));
  EXPECT_EQ(namesIn(destination / "Folder"), (std::vector<std::string>{"inner.bin"}));
}

// A link lost while a large file streams: b tells the person the copy was
// interrupted, and the file it was writing is gone from the folder, with no
// temporary file left behind.
TEST_F(FilePasteProgramIntegrationTest, LinkLostMidFileLeavesNoPartialFile) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSlowLargePaste(ida, idb));
  cutLink();

  const bool told = bShows("Copy interrupted. Check the connection.");
  b_->screenshot("interrupted");
  EXPECT_TRUE(told) << windowOfB() << logs();
  EXPECT_EQ(b_->count(pasted(ida.id)), 0);
  EXPECT_TRUE(b_->programRunning());
  EXPECT_EQ(namesIn(destination_), std::vector<std::string>{});
}

// The person cancels a paste while its large file streams: the file being
// written goes, and the same selection pasted again arrives whole.
TEST_F(FilePasteProgramIntegrationTest, CancelledPasteLeavesNoPartialFileAndPastesAgain) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSlowLargePaste(ida, idb));
  ASSERT_NO_FATAL_FAILURE(pressOnB("Cancel"));
  EXPECT_TRUE(waitUntil([&] { return namesIn(destination_).empty(); }, kProgramPatience))
      << "the cancelled file stayed\n" << logs();
  EXPECT_EQ(b_->count(pasted(ida.id)), 0);

  ASSERT_NO_FATAL_FAILURE(slowLink(false));
  pasteOnB(destination_);
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kPastePatience))
      << "the second paste did not finish\n" << logs();
  EXPECT_TRUE(sameBytes(large_, destination_ / "large.bin"));
  EXPECT_EQ(namesIn(destination_), std::vector<std::string>{"large.bin"});
}

// The receiving program dies mid-file, as a crash or a power cut ends it:
// no file under the item's name is left in the folder, the next start
// removes what the pull left there, and the same selection pasted again
// arrives whole.
TEST_F(FilePasteProgramIntegrationTest, AReceiverKilledMidFileLeavesNothingOnItsNextStartAndPastesAgain) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSlowLargePaste(ida, idb));
  ASSERT_NO_FATAL_FAILURE(b_->killProgram());
  EXPECT_FALSE(fs::exists(destination_ / "large.bin")) << "a half-written file carries the item's name";
  ASSERT_FALSE(namesIn(destination_).empty()) << "the killed pull left nothing to clean up";

  ASSERT_NO_FATAL_FAILURE(slowLink(false));
  b_->startProgram();
  EXPECT_TRUE(waitUntil([&] { return namesIn(destination_).empty(); }, kProgramPatience))
      << "the start left what the killed pull wrote\n"
      << logs();
  // The person copies the file again on a once b is back.
  ASSERT_TRUE(waitUntil([&] { return b_->count(fileLaneReady(ida.id)) > 0; }, kProgramPatience))
      << "the file lanes did not connect again\n"
      << logs();
  ASSERT_NO_FATAL_FAILURE(copyFiles(*a_, {large_}));
  ASSERT_TRUE(waitUntil([&] { return b_->count(offerArrived(ida.id)) > 0; }, kProgramPatience))
      << "b did not hear of the copied files again\n"
      << logs();
  pasteOnB(destination_);
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kPastePatience))
      << "the paste after the restart did not finish\n"
      << logs();
  EXPECT_TRUE(sameBytes(large_, destination_ / "large.bin"));
  EXPECT_EQ(namesIn(destination_), std::vector<std::string>{"large.bin"});
}

// A trusted peer that turns hostile: its pulls name items above the folder
// pasted into, an absolute path, and a path through a link it sent first.
// Each pull fails with the unsupported-path text on b, nothing lands outside
// the folder or behind the link, and b goes on answering. A last pull sends
// a folder where that link stands: with "Overwrite All" the link is replaced
// by the folder, never followed.
TEST_F(FilePasteProgramIntegrationTest, HostilePeerPathsStayInsideTheFolder) {
  Identity idb;
  ASSERT_NO_FATAL_FAILURE(makeIdentity(*b_, idb));
  // The crafted peer's identity, made where it will load it from.
  const fs::path peerState = scratch_ / "crafted-peer";
  fs::create_directories(peerState);
  fs::permissions(peerState, fs::perms::owner_all);
  { const DeviceIdentity made(peerState); }
  const auto crafted = testing::readIdentity(peerState);
  ASSERT_TRUE(crafted.has_value());
  ASSERT_NO_FATAL_FAILURE(trust(*b_, *crafted, "Crafted", testing::AvahiNetwork::kLocalAddress));
  ASSERT_NO_FATAL_FAILURE(acceptFilesFrom(*b_, *crafted));
  // The folder pasted into, and beside it the folder the paths aim at.
  const fs::path destination = scratch_ / "b-pasted";
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(destination);
  fs::create_directories(outside);

  // The refused pulls, in the order the peer answers them.
  const std::vector<std::string> refused{"parent", "nested-parent", "absolute", "through-link"};
  std::vector<std::string> command{std::string(kHostileFilePeer),
                                   peerState.string(),
                                   idb.id,
                                   idb.certificate,
                                   testing::AvahiNetwork::kPeerAddress,
                                   std::to_string(FileTransferCoordinator::kDefaultPort),
                                   outside.string()};
  command.insert(command.end(), refused.begin(), refused.end());
  command.push_back("replace-link");
  b_->startProgram();
  const fs::path peerLog = output_ / "crafted-peer.log";
  ChildProcess peer(network_->onLocalMachine(command), peerLog, true);
  ASSERT_TRUE(waitUntil([&] { return b_->count(offerArrived(crafted->id)) > 0; }, kProgramPatience))
      << "b never heard of the crafted peer's files\n" << readTextFile(peerLog) << b_->logTail();
  const auto peerSaid = [&](const std::string& line) {
    return waitUntil([&] { return readTextFile(peerLog).find(line + "\n") != std::string::npos; }, kProgramPatience);
  };

  for (std::size_t n = 1; n <= refused.size(); ++n) {
    SCOPED_TRACE(refused[n - 1]);
    pasteOnB(destination);
    ASSERT_TRUE(peerSaid("cancelled " + std::to_string(n) + " path")) << readTextFile(peerLog) << b_->logTail();
    EXPECT_TRUE(bShows("A source item has an unsupported name, path or file type. Completed files were kept."))
        << windowOfB();
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{});
    ASSERT_TRUE(b_->programRunning()) << b_->logTail();
  }
  b_->screenshot("after-refused-pulls");
  EXPECT_EQ(b_->count(pasted(crafted->id)), 0);
  // What stays is what the pulls placed before their refused entry: the
  // folder "in" and the link "l", made as a link and never followed.
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"in", "l"}));
  EXPECT_EQ(namesIn(destination / "in"), std::vector<std::string>{});
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(destination / "l")));
  EXPECT_FALSE(fs::exists(scratch_ / "parent.txt"));

  pasteOnB(destination);
  ASSERT_NO_FATAL_FAILURE(pressOnB("Overwrite All"));
  ASSERT_TRUE(peerSaid("completed " + std::to_string(refused.size() + 1))) << readTextFile(peerLog) << b_->logTail();
  EXPECT_TRUE(waitUntil([&] { return b_->count(pasted(crafted->id)) == 1; }, kProgramPatience)) << b_->logTail();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(destination / "l")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination / "l" / "x")));
  EXPECT_EQ(namesIn(outside), std::vector<std::string>{});
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"in", "l"}));
  // b's window still answers.
  EXPECT_NE(windowOfB().find(ProgramSide::kWindowTitle), std::string::npos);
}

}  // namespace
}  // namespace quandrel
