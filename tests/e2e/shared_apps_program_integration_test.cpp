// Two installed programs, b's desktop with a window manager and the tests'
// own application on it: a's window lists the applications b may share,
// the test application among them by the name of its desktop entry, read
// through the accessibility tree; it leaves the list when it quits on b and
// comes back when it starts again; the programs' own windows and b's panel
// are never listed; and with b's screen sharing off for a, a lists nothing
// and b sends no catalogue.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/window_manager.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/screen_pattern.h"
#include "tests/e2e/test_application_pattern.h"

namespace quandrel {
namespace {

using testing::ChildProcess;
using testing::Identity;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kWindowReader;
using testing::ProgramSide;
using testing::readTextFile;
using testing::ready;
using testing::waitUntil;

constexpr const char* kTestApplication = QUANDREL_E2E_TEST_APPLICATION;
// The test application's window class, and the desktop entry that names it.
constexpr const char* kEditorClass = "QuandrelTestEditor";
constexpr int kEditorWidth = 640;
constexpr int kEditorHeight = 480;
constexpr const char* kEditorName = "Test Editor";
constexpr const char* kEditorEntry =
    "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=true\nStartupWMClass=QuandrelTestEditor\n";
// The fixed lines of a's "Shared Apps" block that name no application.
constexpr const char* kTitle = "Shared Apps";
constexpr const char* kHeader = "Choose remote apps";
constexpr const char* kLoading = "Loading apps\u2026";
constexpr const char* kNoApps = "No apps available on this computer.";
constexpr const char* kNotAllowed = "Allow screen sharing and control on the other computer, then try again.";

// The names listed in the window's "Shared Apps" block, in reading order;
// absent while the window shows no such block.
std::optional<std::vector<std::string>> sharedApps(const std::string& windowText) {
  std::istringstream lines(windowText);
  std::string line;
  std::size_t depth = std::string::npos;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string element = line.substr(indent);
    if (depth == std::string::npos) {
      if (element == "panel: Shared Apps") depth = indent;
      continue;
    }
    if (indent <= depth) break;
    if (element.rfind("label: ", 0) != 0) continue;
    const std::string name = element.substr(7);
    if (!name.empty() && name != kTitle && name != kHeader && name != kLoading && name != kNoApps &&
        name != kNotAllowed)
      names.push_back(name);
  }
  if (depth == std::string::npos) return std::nullopt;
  return names;
}

std::string shown(const std::optional<std::vector<std::string>>& names) {
  if (!names) return "no Shared Apps block";
  std::string text = "Shared Apps:";
  for (const auto& name : *names) text += " [" + name + "]";
  return text;
}

class SharedAppsProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!testing::WindowManager::installed()) GTEST_SKIP() << "openbox is missing (scripts/setup installs it)";
    ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
    const auto entries = b_->dataHome() / "applications";
    std::filesystem::create_directories(entries);
    testing::writeTextFile(entries / "org.quandrel.TestEditor.desktop", kEditorEntry);
  }

  void TearDown() override {
    editor_.stop();
    PairedProgramsTest::TearDown();
  }

  // The test application on b, returned once the window manager shows its
  // window and the window shows its pattern.
  void startEditor() {
    const auto log = output_ / ("b-editor-events-" + std::to_string(++editorRuns_) + ".log");
    std::filesystem::remove(log);
    const std::string size = std::to_string(kEditorWidth) + "x" + std::to_string(kEditorHeight);
    editor_ = b_->startInSession({kTestApplication, "--log", log.string(), "--class", kEditorClass, "--size", size},
                                 "editor");
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string events = readTextFile(log);
          const auto at = events.find("ready window=");
          if (at == std::string::npos) return false;
          editorWindow_ = static_cast<xcb_window_t>(std::stoul(events.substr(at + 13)));
          char hex[32];
          std::snprintf(hex, sizeof hex, "0x%x", editorWindow_);
          b_->nudgeWindowManager();
          return b_->rootProperty("_NET_CLIENT_LIST").find(hex) != std::string::npos;
        },
        kDesktopPatience))
        << "the test application's window was not managed\n"
        << readTextFile(log);
    EXPECT_TRUE(waitUntil([&] { return bShowsEditorPattern(); }, kDesktopPatience))
        << "b's display does not show the test application's pattern";
  }

  // Whether b's display shows the pattern at the centre of each cell of the
  // test application's window.
  bool bShowsEditorPattern() const {
    using Pattern = testing::TestApplicationPattern;
    const testing::XClient onB(b_->display());
    if (!onB.ok()) return false;
    auto* origin = xcb_translate_coordinates_reply(
        onB.get(), xcb_translate_coordinates(onB.get(), editorWindow_, onB.root(), 0, 0), nullptr);
    if (origin == nullptr) return false;
    const int left = origin->dst_x;
    const int top = origin->dst_y;
    std::free(origin);
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, kEditorWidth);
        const int y = Pattern::centre(row, kEditorHeight);
        const auto shown = testing::colourAt(onB, left + x, top + y);
        if (!shown || *shown != Pattern::colourAt(x, y, kEditorWidth, kEditorHeight)) return false;
      }
    }
    return true;
  }

  void quitEditor() {
    editor_.stop();
    b_->nudgeWindowManager();
  }

  // Both programs started; returns once each has the other's control
  // channel ready and a's window shows b's panel.
  void startBoth(const Identity& ida, const Identity& idb) {
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(
        waitUntil([&] { return a_->count(ready(idb.id)) > 0 && b_->count(ready(ida.id)) > 0; }, kProgramPatience))
        << "the computers did not connect\n"
        << logs();
    ASSERT_TRUE(selectComputer(*a_, testing::AvahiNetwork::kPeerHostName))
        << "a's window never showed b's panel\n"
        << a_->showingText(std::filesystem::path(kWindowReader)) << logs();
  }

  std::optional<std::vector<std::string>> appsOnA() const {
    return sharedApps(a_->windowText(std::filesystem::path(kWindowReader)));
  }

  // Waits until a's block lists exactly `names`.
  bool aLists(const std::vector<std::string>& names) {
    return waitUntil([&] { return appsOnA() == names; }, kProgramPatience);
  }

  ChildProcess editor_;
  xcb_window_t editorWindow_ = XCB_WINDOW_NONE;
  int editorRuns_ = 0;
};

TEST_F(SharedAppsProgramIntegrationTest, AListsBsApplicationsAsTheyStartAndQuit) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ASSERT_NO_FATAL_FAILURE(startEditor());
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));

  // b's own program window and its panel are on screen too: only the
  // application is offered.
  const bool listed = aLists({kEditorName});
  a_->screenshot("shared-apps");
  b_->screenshot("shared-apps");
  ASSERT_TRUE(listed) << shown(appsOnA()) << "\n" << logs();
  EXPECT_GT(b_->count("App catalogue sent peer=" + ida.id), 0);

  quitEditor();
  EXPECT_TRUE(aLists({})) << "the application that quit is still listed: " << shown(appsOnA()) << "\n" << logs();
  ASSERT_NO_FATAL_FAILURE(startEditor());
  EXPECT_TRUE(aLists({kEditorName})) << "the application that started again is missing: " << shown(appsOnA()) << "\n"
                                     << logs();
}

TEST_F(SharedAppsProgramIntegrationTest, WithoutScreenSharingForANothingIsListedAndNothingSent) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  {
    const WorkspacePreferencesStore store(b_->stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto a = Uuid::fromString(ida.id);
    ASSERT_TRUE(a.has_value());
    PeerPreferences rules = preferences.preferences(*a);
    rules.shareScreen = false;
    preferences.set(rules, *a);
    store.save(preferences);
  }
  ASSERT_NO_FATAL_FAILURE(startEditor());
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));
  // a either does not ask (b's access record forbids it) or b refuses.
  ASSERT_TRUE(waitUntil(
      [&] {
        return a_->count("App catalogue not requested peer=" + idb.id) > 0 ||
               b_->count("App catalogue denied peer=" + ida.id) > 0;
      },
      kProgramPatience))
      << logs();
  // Long enough for a catalogue to have come, had one been sent, and for an
  // unanswered request to have timed out: a refusal is an answer, so no
  // advice to update replaces the advice to allow sharing.
  waitUntil([] { return false; }, std::chrono::milliseconds(6000));
  const auto names = appsOnA();
  a_->screenshot("no-shared-apps");
  EXPECT_TRUE(!names || names->empty()) << shown(names);
  EXPECT_EQ(b_->count("App catalogue sent"), 0) << logs();
}

}  // namespace
}  // namespace quandrel
