#pragma once

// Two installed programs as the application sharing tests use them: b's
// desktop with a window manager, the tests' own application (the "Test
// Editor", with its desktop entry) started on it, and what a's window lists
// in its "Shared Apps" block as the accessibility tree reads it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/testing/window_manager.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/screen_pattern.h"
#include "tests/e2e/test_application_pattern.h"

namespace quandrel::testing {

inline constexpr const char* kTestApplication = QUANDREL_E2E_TEST_APPLICATION;
// The test application's window class, and the desktop entry that names it.
inline constexpr const char* kEditorClass = "QuandrelTestEditor";
inline constexpr int kEditorWidth = 640;
inline constexpr int kEditorHeight = 480;
inline constexpr const char* kEditorName = "Test Editor";
inline constexpr const char* kEditorEntry =
    "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=true\nStartupWMClass=QuandrelTestEditor\n";
// The fixed lines of a's "Shared Apps" block that name no application.
inline constexpr const char* kAppsTitle = "Shared Apps";
inline constexpr const char* kAppsHeader = "Choose remote apps";
inline constexpr const char* kAppsLoading = "Loading apps\u2026";
inline constexpr const char* kNoApps = "No apps available on this computer.";
inline constexpr const char* kNotAllowed = "Allow screen sharing and control on the other computer, then try again.";

// The names listed in the window's "Shared Apps" block, in reading order;
// absent while the window shows no such block.
inline std::optional<std::vector<std::string>> sharedApps(const std::string& windowText) {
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
    if (!name.empty() && name != kAppsTitle && name != kAppsHeader && name != kAppsLoading && name != kNoApps &&
        name != kNotAllowed)
      names.push_back(name);
  }
  if (depth == std::string::npos) return std::nullopt;
  return names;
}

inline std::string shown(const std::optional<std::vector<std::string>>& names) {
  if (!names) return "no Shared Apps block";
  std::string text = "Shared Apps:";
  for (const auto& name : *names) text += " [" + name + "]";
  return text;
}

class SharedAppsPrograms : public PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowManager::installed()) GTEST_SKIP() << "openbox is missing (scripts/setup installs it)";
    ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
    const auto entries = b_->dataHome() / "applications";
    std::filesystem::create_directories(entries);
    writeTextFile(entries / "org.quandrel.TestEditor.desktop", kEditorEntry);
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
    using Pattern = TestApplicationPattern;
    const XClient onB(b_->display());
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
        const auto shown = colourAt(onB, left + x, top + y);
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
    ASSERT_TRUE(selectComputer(*a_, AvahiNetwork::kPeerHostName))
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

}  // namespace quandrel::testing
