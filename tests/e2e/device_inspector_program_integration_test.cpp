// Two installed programs side by side (b to the right of a), set up by the
// person through each program's inspector of the other computer, with a's
// own keyboard and mouse and assistive technology:
//   - on a, b's inspector records a desktop shortcut typed on a's keyboard;
//     pressing it shows b's screen on a (compared with the pattern b's
//     display shows), pressing it again brings the pointer back;
//   - on a, b is renamed: the new name shows in a's window and a's
//     preference file;
//   - on a, sending the clipboard to b is turned off: a copy on a reaches b
//     before and no longer afterwards;
//   - on b, a's inspector no longer allows a to control b: a's pointer then
//     stops at the shared edge.
// One pair of programs serves every step, in an order where each step
// leaves what the next needs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "tests/e2e/screen_pattern.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::ChildProcess;
using testing::clipboardContent;
using testing::clipboardOwnerCommand;
using testing::entered;
using testing::Identity;
using testing::kButtonPresser;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kScreenHeight;
using testing::kScreenWidth;
using testing::kTextSetter;
using testing::kWindowReader;
using testing::PatternWindow;
using testing::ProgramSide;
using testing::returned;
using testing::waitUntil;
using testing::XClient;

// Each computer shows the other by its host name until b is renamed on a.
constexpr const char* kNewName = "Studio desk";
// The chord the person records, as xdotool types it.
constexpr const char* kChord = "ctrl+alt+k";
// The inspector's controls, by their accessible names.
constexpr const char* kRecordShortcut = "Desktop shortcut: Record shortcut\u2026";
constexpr const char* kRecorderTitle = "Press a shortcut";
constexpr const char* kRenameComputer = "Rename Computer";
constexpr const char* kNameField = "Computer name";
constexpr const char* kSave = "Save";
constexpr const char* kSendClipboard = "Send clipboard";
// What b logs when it takes a copy offered to it.
constexpr const char* kCopyOffered = "Clipboard offer accepted";
// How long something that must not happen is watched for: a copy that is
// sent is offered within a quarter of a second, a crossing within a few
// pushes.
constexpr std::chrono::seconds kQuietWatch{4};

// b's screen: cells of clearly different colours, recognised on a within
// the tolerance of the video's compression (per channel).
constexpr testing::CellPattern kBScreen{kScreenWidth, kScreenHeight};
constexpr testing::CellPattern::Palette kBColours = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff,
                                                     0xffffff, 0x202020, 0x800000, 0x008000, 0x000080, 0x808000,
                                                     0x800080, 0x008080, 0xc0c0c0, 0xff8000};
constexpr int kInspectorPictureTolerance = 40;

bool showsB(const XClient& client) { return kBScreen.shows(client, kBColours, kInspectorPictureTolerance); }

// The side's saved settings for `peer`.
PeerPreferences savedRules(const ProgramSide& side, const Identity& peer) {
  return WorkspacePreferencesStore(side.stateFolder()).load().preferences(*Uuid::fromString(peer.id));
}

class DeviceInspectorProgramIntegrationTest : public testing::SideBySidePrograms {
protected:
  void SetUp() override {
    SideBySidePrograms::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xclip"))
      GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }

  void TearDown() override {
    // The clients of the displays go before them.
    copiers_.clear();
    pattern_.reset();
    SideBySidePrograms::TearDown();
  }

  std::string shown(const ProgramSide& side) const { return side.showingText(std::filesystem::path(kWindowReader)); }

  // Presses the showing button or check box named `name` on the side, as
  // assistive technology does, until it takes the press.
  bool press(const ProgramSide& side, const std::string& name) const {
    return waitUntil([&] { return side.pressButton(std::filesystem::path(kButtonPresser), name); }, kProgramPatience);
  }

  // Copies `text` on the side's display, as a program that owns the
  // clipboard until something else is copied there.
  void copy(const ProgramSide& side, const std::string& text) {
    const std::filesystem::path payload = scratch_ / ("copy-" + std::to_string(copiers_.size()));
    std::ofstream(payload, std::ios::binary) << text;
    copiers_.emplace_back(clipboardOwnerCommand(side.display(), "UTF8_STRING", payload),
                          output_ / (side.label() + "-xclip-" + std::to_string(copiers_.size()) + ".log"), true);
  }

  static std::string pasted(const ProgramSide& side) { return clipboardContent(side.display(), "UTF8_STRING", 20); }

  // The person presses the chord on a's keyboard, with a's pointer resting
  // over a's own window.
  void pressChord() { a_->type({"key", kChord}); }

  // Records the chord in b's inspector on a; returns once a keeps it.
  void recordShortcut(const Identity& idb) {
    a_->type({"mousemove", "640", "400"});
    ASSERT_TRUE(press(*a_, kRecordShortcut)) << shown(*a_);
    ASSERT_TRUE(waitUntil([&] { return shown(*a_).find(kRecorderTitle) != std::string::npos; }, kProgramPatience))
        << "the recorder did not open\n"
        << shown(*a_);
    a_->screenshot("recording");
    pressChord();
    ASSERT_TRUE(waitUntil([&] { return savedRules(*a_, idb).desktopShortcut.has_value(); }, kProgramPatience))
        << "a did not keep the shortcut\n"
        << shown(*a_) << logs();
    const std::string name = savedRules(*a_, idb).desktopShortcut->displayName();
    EXPECT_TRUE(
        waitUntil([&] { return shown(*a_).find("Desktop shortcut: " + name) != std::string::npos; }, kProgramPatience))
        << "the inspector does not show " << name << "\n"
        << shown(*a_);
    a_->screenshot("shortcut-recorded");
  }

  // The chord shows b's screen on a; pressed again, the pointer is back on a.
  void jumpToBAndBack(const Identity& idb) {
    XClient onA(a_->display());
    ASSERT_TRUE(onA.ok()) << "a's display cannot be observed";
    ASSERT_FALSE(showsB(onA)) << "a shows b's pattern before the shortcut";
    const int entries = a_->count(entered(idb.id));
    const int returns = a_->count(returned(idb.id));
    // The hot key may come back a moment after recording ended.
    const bool showing = waitUntil(
        [&] {
          if (a_->count(entered(idb.id)) == entries) pressChord();
          return waitUntil([&] { return showsB(onA); }, std::chrono::seconds(3));
        },
        kDesktopPatience);
    a_->screenshot("shortcut-shows-b");
    ASSERT_TRUE(showing) << "the shortcut did not show b's screen on a\n" << logs();
    pressChord();
    EXPECT_TRUE(waitUntil([&] { return a_->count(returned(idb.id)) > returns && !showsB(onA); }, kDesktopPatience))
        << "the second press did not bring the pointer back\n"
        << shown(*a_) << logs();
    a_->screenshot("shortcut-returned");
  }

  // Renames b on a through the header's popup.
  void renameB(const Identity& idb) {
    ASSERT_TRUE(press(*a_, kRenameComputer)) << shown(*a_);
    ASSERT_TRUE(waitUntil([&] { return a_->setText(std::filesystem::path(kTextSetter), kNameField, kNewName); },
                          kProgramPatience))
        << "the rename popup did not open\n"
        << shown(*a_);
    a_->screenshot("renaming");
    ASSERT_TRUE(press(*a_, kSave)) << shown(*a_);
    EXPECT_TRUE(waitUntil([&] { return savedRules(*a_, idb).customName == std::string(kNewName); }, kProgramPatience))
        << "a's preference file does not hold the new name\n"
        << logs();
    EXPECT_TRUE(waitUntil([&] { return shown(*a_).find(std::string(": ") + kNewName + "\n") != std::string::npos; },
                          kProgramPatience))
        << "a's window does not show the new name\n"
        << shown(*a_);
    EXPECT_EQ(shown(*a_).find(std::string(": ") + AvahiNetwork::kPeerHostName + "\n"), std::string::npos)
        << "a's window still shows the old name\n"
        << shown(*a_);
    a_->screenshot("renamed");
  }

  // A copy on a reaches b; once sending to b is off, the next does not.
  void stopSendingClipboard(const Identity& idb) {
    const std::string before = "copied while sharing";
    ASSERT_NO_FATAL_FAILURE(copy(*a_, before));
    ASSERT_TRUE(waitUntil([&] { return pasted(*b_) == before; }, kProgramPatience))
        << "a's copy did not reach b while sharing was on\n"
        << logs();
    ASSERT_TRUE(press(*a_, kSendClipboard)) << shown(*a_);
    ASSERT_TRUE(waitUntil([&] { return !savedRules(*a_, idb).sendClipboard; }, kProgramPatience))
        << "a did not keep sending turned off\n"
        << logs();
    a_->screenshot("clipboard-off");
    const int offers = b_->count(kCopyOffered);
    ASSERT_NO_FATAL_FAILURE(copy(*a_, "copied after sharing was turned off"));
    waitUntil([&] { return b_->count(kCopyOffered) > offers; }, kQuietWatch);
    EXPECT_EQ(b_->count(kCopyOffered), offers) << "b was offered a's copy\n" << logs();
    EXPECT_EQ(pasted(*b_), before);
  }

  // On b, a's inspector no longer allows a to control b: a's pointer
  // pushed against the shared edge stays on a.
  void refuseControlOnB(const Identity& ida, const Identity& idb) {
    ASSERT_TRUE(selectComputer(*b_, AvahiNetwork::kLocalHostName)) << shown(*b_);
    const std::string allow = std::string("Allow ") + AvahiNetwork::kLocalHostName + " to control " +
                              AvahiNetwork::kPeerHostName;
    ASSERT_TRUE(press(*b_, allow)) << shown(*b_);
    ASSERT_TRUE(waitUntil([&] { return !savedRules(*b_, ida).receiveInput; }, kProgramPatience))
        << "b did not keep the refusal\n"
        << logs();
    b_->screenshot("control-refused");
    const int entries = a_->count(entered(idb.id));
    a_->type({"mousemove", std::to_string(kScreenWidth - 40), "400"});
    const auto until = std::chrono::steady_clock::now() + kQuietWatch;
    while (std::chrono::steady_clock::now() < until) {
      a_->type({"mousemove_relative", "--", "20", "0"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(a_->count(entered(idb.id)), entries) << "a's pointer still crosses into b\n" << logs();
    a_->screenshot("stopped-at-edge");
  }

  std::optional<PatternWindow> pattern_;
  std::vector<ChildProcess> copiers_;
};

TEST_F(DeviceInspectorProgramIntegrationTest, SettingsMadeInTheInspectorsTakeEffect) {
  Identity ida, idb;
  pattern_.emplace(b_->display(), kScreenWidth, kScreenHeight);
  ASSERT_TRUE(pattern_->ok()) << "b's display cannot be drawn on";
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  pattern_->raise();
  kBScreen.paint(*pattern_, kBColours);
  ASSERT_TRUE(selectComputer(*a_, AvahiNetwork::kPeerHostName)) << shown(*a_);
  a_->screenshot("inspector");

  ASSERT_NO_FATAL_FAILURE(recordShortcut(idb));
  ASSERT_NO_FATAL_FAILURE(jumpToBAndBack(idb));
  pattern_.reset();

  ASSERT_NO_FATAL_FAILURE(renameB(idb));
  ASSERT_NO_FATAL_FAILURE(stopSendingClipboard(idb));
  ASSERT_NO_FATAL_FAILURE(refuseControlOnB(ida, idb));
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
