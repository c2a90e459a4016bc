// Two installed programs where something on the desktop is not as it should
// be, as a person meets it: the other computer's service discovery stopped,
// a damaged preference file, and Escape pressed while the other computer's
// screen is shown full screen.

#include <gtest/gtest.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/xi_observer.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/screen_handoff_programs.h"
#include "tests/e2e/screen_pattern.h"

namespace quandrel {
namespace {

using testing::ChildProcess;
using testing::clipboardContent;
using testing::clipboardOwnerCommand;
using testing::Identity;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kScreenHeight;
using testing::kScreenWidth;
using testing::kWindowReader;
using testing::PatternWindow;
using testing::ProgramSide;
using testing::waitUntil;
using testing::XClient;
using testing::XiObserver;

// What the window says once discovery is off.
constexpr const char* kCitizenDiscoveryOff = "Discovery is off";
// The X key code of Escape (evdev, as both servers use).
constexpr std::uint32_t kCitizenEscapeKey = 9;
// The Settings page's screen view line while a view runs (its beginning)
// and once it ended.
constexpr const char* kCitizenViewing = "Viewing the other computer";
constexpr const char* kCitizenViewStopped = "Remote view stopped";

std::string citizenClipboardReady(const std::string& peer) { return "Clipboard channel ready peer=" + peer; }

bool citizenWindowSays(const ProgramSide& side, const std::string& words) {
  return side.windowText(std::filesystem::path(kWindowReader)).find(words) != std::string::npos;
}

class GoodCitizenProgramTest : public testing::PairedProgramsTest {
protected:
  void TearDown() override {
    copiers_.clear();
    PairedProgramsTest::TearDown();
  }

  // Copies `text` on the side's display, as a program that owns the
  // clipboard until something else is copied there.
  void copy(const ProgramSide& side, const std::string& text) {
    const std::filesystem::path payload = scratch_ / ("copy-" + std::to_string(copiers_.size()));
    std::ofstream(payload, std::ios::binary) << text;
    copiers_.emplace_back(clipboardOwnerCommand(side.display(), "UTF8_STRING", payload),
                          output_ / (side.label() + "-xclip-" + std::to_string(copiers_.size()) + ".log"), true);
  }

  static std::string pasted(const ProgramSide& side) { return clipboardContent(side.display(), "UTF8_STRING", 60); }

  std::vector<ChildProcess> copiers_;
};

// b's Avahi daemon stops after pairing (the service turned off there): the
// computers stay connected through their known addresses, a copy on a still
// reaches b, and b's window says that discovery is off and how to turn it on.
TEST_F(GoodCitizenProgramTest, WithoutTheOtherComputersDiscoveryCopiesStillArrive) {
  if (!std::filesystem::exists("/usr/bin/xclip"))
    GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  a.startProgram();
  b.startProgram();
  ASSERT_TRUE(
      waitUntil([&] { return a.count(citizenClipboardReady(idb.id)) > 0 && b.count(citizenClipboardReady(ida.id)) > 0; },
                kProgramPatience))
      << "the clipboard lanes did not connect\n"
      << logs();

  ASSERT_NO_FATAL_FAILURE(network_->stopPeerDaemonKeepingMachine());
  EXPECT_TRUE(waitUntil([&] { return citizenWindowSays(b, kCitizenDiscoveryOff); }, kProgramPatience))
      << b.windowText(std::filesystem::path(kWindowReader)) << logs();
  EXPECT_TRUE(citizenWindowSays(b, "avahi-daemon")) << b.windowText(std::filesystem::path(kWindowReader));
  EXPECT_FALSE(citizenWindowSays(b, "Complete permission")) << "discovery is no permission";
  b.screenshot("discovery-off");

  const std::string text = "copied while b finds no one \u2713";
  copy(a, text);
  std::string got;
  EXPECT_TRUE(waitUntil([&] { return (got = pasted(b)) == text; }, kProgramPatience))
      << "b's clipboard holds \"" << got << "\"\n"
      << logs();
  EXPECT_TRUE(a.programRunning() && b.programRunning()) << logs();
}

// A preference file damaged while the program was quit: the window names the
// file, says what is wrong with it and that it was kept; the file is unchanged.
TEST_F(GoodCitizenProgramTest, ADamagedPreferenceFileIsNamedInTheWindow) {
  ProgramSide& a = *a_;
  Identity ida;
  ASSERT_NO_FATAL_FAILURE(makeIdentity(a, ida));
  const auto file = a.stateFolder() / testing::kPreferencesFile;
  const std::string damaged = "{\"version\":2,\"peers\":{";
  testing::writePrivateFile(file, damaged);

  a.startProgram();
  EXPECT_TRUE(waitUntil([&] { return citizenWindowSays(a, file.string()); }, kProgramPatience))
      << a.windowText(std::filesystem::path(kWindowReader)) << a.logTail();
  EXPECT_TRUE(citizenWindowSays(a, "is not valid")) << a.windowText(std::filesystem::path(kWindowReader));
  EXPECT_TRUE(citizenWindowSays(a, "It was kept as it is")) << a.windowText(std::filesystem::path(kWindowReader));
  EXPECT_FALSE(citizenWindowSays(a, "This setting could not be saved")) << "nothing was changed by the person";
  a.screenshot("damaged-preferences");
  EXPECT_EQ(testing::readTextFile(file), damaged);
  EXPECT_TRUE(a.programRunning()) << a.logTail();
}

class RemoteScreenEscapeTest : public testing::ScreenHandoffPrograms {};

// While a shows b's screen full screen, Escape typed on a ends the view and
// is not typed into b; a's status line says the view runs, then that it
// stopped.
TEST_F(RemoteScreenEscapeTest, EscapeEndsTheViewOfTheOtherScreenAndNothingReachesIt) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  constexpr std::uint32_t kColour = 0xff00ff;
  PatternWindow pattern(b.display(), kScreenWidth, kScreenHeight);
  ASSERT_TRUE(pattern.ok()) << "b's display cannot be drawn on";
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startShowingB(ida, idb, pattern));
  pattern.fill(0, 0, kScreenWidth, kScreenHeight, kColour);
  XClient onA(a.display());
  ASSERT_TRUE(onA.ok());
  const auto showsB = [&] {
    const auto colour = testing::colourAt(onA, kScreenWidth / 2, kScreenHeight / 2);
    return colour && testing::coloursNear(*colour, kColour, 40);
  };
  ASSERT_FALSE(showsB()) << "a shows b's screen before the pointer crossed";
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  ASSERT_TRUE(waitUntil(showsB, kDesktopPatience)) << "a does not show b's screen\n" << logs();
  const auto windowOfA = [&] { return a.windowText(std::filesystem::path(testing::kWindowReader)); };
  const auto says = [&](const char* line) { return windowOfA().find(line) != std::string::npos; };
  EXPECT_TRUE(waitUntil([&] { return says(kCitizenViewing); }, kDesktopPatience)) << windowOfA();

  XiObserver onB(b.display());
  ASSERT_TRUE(onB.ok());
  a.type({"key", "Escape"});
  EXPECT_TRUE(waitUntil([&] { return !showsB(); }, kDesktopPatience)) << "a still shows b's screen\n" << logs();
  a.screenshot("after-escape");
  EXPECT_TRUE(waitUntil([&] { return a.count("Escape ended the remote screen view") > 0; }, kDesktopPatience))
      << logs();
  EXPECT_TRUE(waitUntil([&] { return says(kCitizenViewStopped) && !says(kCitizenViewing); }, kDesktopPatience))
      << windowOfA();
  // A key typed on a afterwards stays on a, so any Escape b saw would be there by now.
  const auto events = onB.only({XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE});
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const auto& event) { return event.detail == kCitizenEscapeKey; }))
      << "Escape reached b";
  EXPECT_TRUE(a.programRunning() && b.programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
