// Two installed programs on two computers of a private link, with the
// desktop's own file managers on both as a person uses them: items are
// copied (or cut) in a file manager window on one computer with its own
// Ctrl+C (Ctrl+X), and pasted on the other with Ctrl+V in a file manager
// window that shows a folder. Every item arrives, byte for byte, in that
// folder, and the window's last words count them. Where the file manager
// cannot say which folder its window shows (pcmanfm, thunar), the program
// asks in its chooser, opened in the last folder pasted into (else home);
// nautilus says it, for any of its windows, and nothing is asked. File
// managers that are not installed skip their test (scripts/setup installs
// pcmanfm and thunar).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "runtime/uuid.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel::file_manager_paste {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Identity;
using testing::kProgramPatience;
using testing::ProgramSide;
using testing::readTextFile;
using testing::waitUntil;

// A file manager starting on a loaded machine, and a small copy.
constexpr std::chrono::milliseconds kFileManagerPatience{60000};

constexpr const char* kChooserTitle = "Choose the folder to paste into";

std::string fileLaneReady(const std::string& peer) { return "File channel ready peer=" + peer; }
std::string offerArrived(const std::string& peer) { return "Files offered peer=" + peer; }
std::string pasted(const std::string& peer) { return "Files pasted peer=" + peer; }

bool installed(const std::string& program) { return ::access(("/usr/bin/" + program).c_str(), X_OK) == 0; }

void writeRandomFile(const fs::path& file, std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string content(bytes, '\0');
  for (auto& byte : content) byte = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << content;
}

// Every name in `folder`, hidden ones too, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file below `folder`, by its path from there, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = readTextFile(it->path());
  }
  return files;
}

class FileManagerPasteProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!installed("xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    // A desktop session has a window manager: file managers are activated
    // and focused through it.
    ASSERT_NO_FATAL_FAILURE(a_->startWindowManager());
    ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
  }

  void TearDown() override {
    fileManagers_.clear();
    PairedProgramsTest::TearDown();
  }

  // Both programs paired, b accepting a's files, started with their file
  // lanes connected.
  void startWithFileLanes(Identity& ida, Identity& idb) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    const WorkspacePreferencesStore store(b_->stateFolder());
    WorkspacePreferences preferences = store.load();
    PeerPreferences rules = preferences.preferences(*Uuid::fromString(ida.id));
    rules.receiveFiles = true;
    preferences.set(rules, *Uuid::fromString(ida.id));
    store.save(preferences);
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(fileLaneReady(idb.id)) > 0 && b_->count(fileLaneReady(ida.id)) > 0; },
                          kProgramPatience))
        << "the file lanes did not connect\n"
        << logs();
  }

  std::string xdotool(const ProgramSide& side, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return side.runInSession(argv);
  }

  // The person opens `folder` in `program` on `side`: its window, once it
  // shows (titled after the folder), focused, with a click into its view.
  std::string openFolder(ProgramSide& side, const std::string& program, const fs::path& folder) {
    std::vector<std::string> argv{"/usr/bin/" + program};
    if (program == "nautilus") argv.push_back("--new-window");
    argv.push_back(folder.string());
    fileManagers_.push_back(side.startInSession(argv, program + "-" + std::to_string(fileManagers_.size())));
    std::string window;
    const bool shown = waitUntil(
        [&] {
          std::istringstream found(
              xdotool(side, {"search", "--onlyvisible", "--name", "^" + folder.filename().string() + "( |$)"}));
          for (std::string line; std::getline(found, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) window = line;
          }
          return !window.empty();
        },
        kFileManagerPatience);
    EXPECT_TRUE(shown) << program << " showed no window for " << folder;
    if (!shown) return {};
    // A file manager takes keys once its view lists the folder.
    ::usleep(1500 * 1000);
    focus(side, window);
    return window;
  }

  // Activates `window` and clicks into the empty part of its view.
  void focus(const ProgramSide& side, const std::string& window) {
    xdotool(side, {"windowactivate", "--sync", window});
    std::istringstream geometry(xdotool(side, {"getwindowgeometry", "--shell", window}));
    std::map<std::string, int> values;
    for (std::string line; std::getline(geometry, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    xdotool(side, {"mousemove", std::to_string(values["X"] + values["WIDTH"] * 4 / 5),
                   std::to_string(values["Y"] + values["HEIGHT"] * 17 / 20), "click", "1"});
    ::usleep(300 * 1000);
  }

  // Selects everything the focused file manager window shows and copies it
  // (or cuts it) with the file manager's own keys; returns once b has heard
  // of the offer.
  void copyAllOnA(const Identity& ida, bool cut = false) {
    const int before = b_->count(offerArrived(ida.id));
    xdotool(*a_, {"key", "ctrl+a"});
    ::usleep(500 * 1000);
    xdotool(*a_, {"key", cut ? "ctrl+x" : "ctrl+c"});
    ASSERT_TRUE(waitUntil([&] { return b_->count(offerArrived(ida.id)) > before; }, kProgramPatience))
        << "b never heard of the copy\n"
        << logs();
  }

  // Ctrl+V in the focused file manager window on b.
  void pasteOnB() { xdotool(*b_, {"key", "ctrl+v"}); }

  // The chooser the paste asks with is open on b; the person types `folder`
  // into it (none: takes the folder it opened in) and presses "Choose".
  void chooseOnB(const std::optional<fs::path>& folder) {
    ASSERT_TRUE(waitUntil([&] { return windowOfB().find(kChooserTitle) != std::string::npos; }, kProgramPatience))
        << "b asked for no folder\n"
        << windowOfB() << logs();
    b_->screenshot("chooser");
    if (folder) {
      ASSERT_TRUE(waitUntil([&] { return b_->setText(fs::path(testing::kTextSetter), "Directory:", folder->string()); },
                            kProgramPatience))
          << "the chooser has no folder field\n"
          << windowOfB();
    }
    ASSERT_TRUE(
        waitUntil([&] { return b_->pressButton(fs::path(testing::kButtonPresser), "Choose"); }, kProgramPatience))
        << "the chooser has no Choose button\n"
        << windowOfB();
  }

  std::string windowOfB() const { return b_->windowText(fs::path(testing::kWindowReader)); }
  bool bShows(std::string_view text) {
    return waitUntil([&] { return windowOfB().find(text) != std::string::npos; }, kProgramPatience);
  }

  std::vector<ChildProcess> fileManagers_;
};

// pcmanfm on both computers, which cannot say which folder its window
// shows: one file copied, then two files and a folder; each paste asks for
// the folder, the second in the folder the first went to.
TEST_F(FileManagerPasteProgramIntegrationTest, PcmanfmCopiesPasteIntoTheChosenFolderWhole) {
  if (!installed("pcmanfm")) GTEST_SKIP() << "pcmanfm is missing (scripts/setup installs it)";
  const fs::path one = scratch_ / "a-files" / "one";
  const fs::path three = scratch_ / "a-files" / "three";
  const fs::path inbox = scratch_ / "b-files" / "Inbox";
  fs::create_directories(one);
  fs::create_directories(three / "Folder #2" / "deeper");
  fs::create_directories(inbox);
  writeRandomFile(one / "one caf\xC3\xA9 #1.txt", 70000, 1);
  writeRandomFile(three / "\xE6\x97\xA5\xE6\x9C\xAC.bin", 300000, 2);
  writeRandomFile(three / "100% sure.txt", 10, 3);
  writeRandomFile(three / "Folder #2" / "deeper" / "inner.bin", 50000, 4);

  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startWithFileLanes(ida, idb));
  const std::string copying = openFolder(*a_, "pcmanfm", one);
  ASSERT_FALSE(copying.empty());
  ASSERT_NO_FATAL_FAILURE(copyAllOnA(ida));
  const std::string pasting = openFolder(*b_, "pcmanfm", inbox);
  ASSERT_FALSE(pasting.empty());
  pasteOnB();
  ASSERT_NO_FATAL_FAILURE(chooseOnB(inbox));
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kProgramPatience))
      << "the first paste did not finish\n"
      << logs();
  EXPECT_EQ(filesBelow(inbox), filesBelow(one));
  EXPECT_TRUE(bShows("Copy complete: 1 item copied.")) << windowOfB();

  a_->screenshot("copy-three");
  fileManagers_.front().stop();
  ASSERT_FALSE(openFolder(*a_, "pcmanfm", three).empty());
  ASSERT_NO_FATAL_FAILURE(copyAllOnA(ida));
  focus(*b_, pasting);
  pasteOnB();
  // The chooser opens where the last paste went: "Choose" takes it.
  ASSERT_NO_FATAL_FAILURE(chooseOnB(std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 2; }, kProgramPatience))
      << "the second paste did not finish\n"
      << logs();
  auto expected = filesBelow(one);
  expected.merge(filesBelow(three));
  EXPECT_EQ(filesBelow(inbox), expected);
  // Nothing but the pasted items lands in the folder.
  EXPECT_EQ(namesIn(inbox), (std::vector<std::string>{"100% sure.txt", "Folder #2", "one caf\xC3\xA9 #1.txt",
                                                      "\xE6\x97\xA5\xE6\x9C\xAC.bin"}));
  EXPECT_TRUE(bShows("Copy complete: 3 items copied.")) << windowOfB();
  b_->screenshot("after-pastes");
}

// thunar on both computers, its items cut rather than copied, one of them
// with a name a paste cannot carry (":"): the others arrive whole, the
// originals all stay, and b counts what arrived, names the one that did not
// and why, and says that cut items were copied.
TEST_F(FileManagerPasteProgramIntegrationTest, ThunarCutItemsArriveAndStayOnTheCopyingComputer) {
  if (!installed("thunar")) GTEST_SKIP() << "thunar is missing (scripts/setup installs it)";
  const fs::path source = scratch_ / "a-files" / "cut-these";
  const fs::path inbox = scratch_ / "b-files" / "Inbox";
  fs::create_directories(source / "Album");
  fs::create_directories(inbox);
  writeRandomFile(source / "notes.txt", 1234, 5);
  writeRandomFile(source / "photo.png", 200000, 6);
  writeRandomFile(source / "Album" / "inner.bin", 5000, 7);
  const auto carried = filesBelow(source);
  writeRandomFile(source / "notes: draft.txt", 300, 10);
  const auto originals = filesBelow(source);

  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startWithFileLanes(ida, idb));
  ASSERT_FALSE(openFolder(*a_, "thunar", source).empty());
  ASSERT_NO_FATAL_FAILURE(copyAllOnA(ida, true));
  ASSERT_FALSE(openFolder(*b_, "thunar", inbox).empty());
  pasteOnB();
  ASSERT_NO_FATAL_FAILURE(chooseOnB(inbox));
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kProgramPatience))
      << "the paste did not finish\n"
      << logs();
  EXPECT_EQ(filesBelow(inbox), carried);
  EXPECT_EQ(filesBelow(source), originals) << "nothing is deleted on another computer's behalf";
  EXPECT_TRUE(bShows("3 of 4 items copied.")) << windowOfB();
  EXPECT_TRUE(bShows("A name that cannot be copied between computers, not copied: \u201cnotes: draft.txt\u201d"))
      << windowOfB();
  EXPECT_TRUE(bShows("These items were cut on the other computer: they were copied, and stay there.")) << windowOfB();
  b_->screenshot("after-cut-paste");
}

// nautilus with two windows on b: Ctrl+V in the second pastes into the
// folder that window shows, with no chooser.
TEST_F(FileManagerPasteProgramIntegrationTest, NautilusPastesIntoTheFolderOfTheWindowWithoutAsking) {
  if (!installed("nautilus") || !installed("pcmanfm")) GTEST_SKIP() << "nautilus or pcmanfm is not installed";
  const fs::path source = scratch_ / "a-files" / "two";
  const fs::path first = scratch_ / "b-files" / "First";
  const fs::path second = scratch_ / "b-files" / "Second";
  fs::create_directories(source / "Folder");
  fs::create_directories(first);
  fs::create_directories(second);
  writeRandomFile(source / "report.txt", 4000, 8);
  writeRandomFile(source / "Folder" / "inner.bin", 9000, 9);

  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startWithFileLanes(ida, idb));
  ASSERT_FALSE(openFolder(*a_, "pcmanfm", source).empty());
  ASSERT_NO_FATAL_FAILURE(copyAllOnA(ida));
  ASSERT_FALSE(openFolder(*b_, "nautilus", first).empty());
  ASSERT_FALSE(openFolder(*b_, "nautilus", second).empty());
  pasteOnB();
  ASSERT_TRUE(waitUntil([&] { return b_->count(pasted(ida.id)) == 1; }, kProgramPatience))
      << "the paste did not finish\n"
      << windowOfB() << logs();
  EXPECT_EQ(filesBelow(second), filesBelow(source));
  EXPECT_TRUE(fs::is_empty(first));
  EXPECT_EQ(b_->count("Paste destination file-manager-location"), 1) << b_->logTail();
  EXPECT_TRUE(bShows("Copy complete: 2 items copied.")) << windowOfB();
}

}  // namespace
}  // namespace quandrel::file_manager_paste
