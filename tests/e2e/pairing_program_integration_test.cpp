// Two fresh installations on two computers of a private link, each with its
// own Avahi daemon, display, session bus and home, and nothing seeded: each
// opens its first-pairing sheet by itself and shows its code once it sees
// the other; a person reads the code on one, chooses that computer in the
// other's window, enters the code and pairs them, all through the windows as
// assistive technology drives them. They then list each other as connected,
// trust each other in their files, a text copied on one can be pasted on
// the other, and the pointer crosses to the new computer over the right
// edge. A wrong PIN pairs nothing, the computer whose PIN it was says so
// where its person looks, and the attempts limit shows its cool-down; with
// one computer's Avahi stopped, its typed address pairs them, and once that
// Avahi starts again the other finds it by itself.
// Every page of the sheet and of the window is kept as a screenshot.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/testing/avahi_network.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::ChildProcess;
using testing::clipboardContent;
using testing::clipboardOwnerCommand;
using testing::Identity;
using testing::kButtonPresser;
using testing::kItemToggler;
using testing::kPeersFile;
using testing::kProgramPatience;
using testing::kTextSetter;
using testing::kWindowReader;
using testing::ProgramSide;
using testing::readIdentity;
using testing::readTextFile;
using testing::waitUntil;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// What the windows show and are driven by.
constexpr const char* kCodeFound = "Another computer found";
constexpr const char* kPinGroup = "PIN of this computer";
constexpr const char* kPinOwnerPrefix = "This Computer: ";
constexpr const char* kPinField = "Other computer's PIN";
constexpr const char* kAddressSection = "Computer not listed? Connect by local address";
constexpr const char* kAddressField = "Other computer's IPv4 address";
constexpr const char* kPairButton = "Pair Computer";
constexpr const char* kNewPinButton = "New PIN";
constexpr const char* kConnectedTitle = "Your workspace is connected";
constexpr const char* kOpenWorkspace = "Open workspace";
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kStartPairingByHand = "Start Pairing\u2026";
constexpr const char* kPreparationHeading = "1. Prepare both computers";
constexpr const char* kCloseButton = "Close";
constexpr const char* kNoneNearby = "Looking for unpaired computers";
constexpr const char* kWrongPin = "Pairing failed. The PIN may be incorrect or expired.";
constexpr const char* kInterrupted = "Pairing connection interrupted. Try again.";
constexpr const char* kCoolDown = "Too many pairing attempts. Wait one minute before creating a new PIN.";
constexpr const char* kPinUnavailable = "PIN unavailable";
constexpr const char* kDiscoveryOff = "Discovery is off";
// What that alert says of the daemon's return (the end of its text).
constexpr const char* kDiscoveryComesBack = "discovery comes back by itself within a few seconds.";
// What the programs log.
constexpr const char* kAttemptFailed = "Pairing failed phase=";
std::string pairingClipboardReady(const std::string& peer) { return "Clipboard channel ready peer=" + peer; }
// One line of a window's text: "<indent><role>: <name>".
struct AccessibleLine {
  std::size_t depth = 0;
  std::string role;
  std::string name;
};

std::vector<AccessibleLine> accessibleLines(const std::string& text) {
  std::vector<AccessibleLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t colon = line.find(": ", indent);
    if (indent == std::string::npos || colon == std::string::npos) continue;
    lines.push_back({indent / 2, line.substr(indent, colon - indent), line.substr(colon + 2)});
  }
  return lines;
}

bool showsName(const std::string& text, const std::string& prefix) {
  for (const auto& line : accessibleLines(text)) {
    if (line.name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The children's names of the first element named `group` of `text`.
std::vector<std::string> namesUnder(const std::string& text, const std::string& group) {
  const auto lines = accessibleLines(text);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].name != group) continue;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].depth > lines[i].depth; ++j)
      names.push_back(lines[j].name);
    break;
  }
  return names;
}

// The PIN a side's window shows in its PIN box, read as its digits.
std::optional<std::string> shownPin(const std::string& text) {
  static const std::regex spokenDigits("^[0-9]( [0-9]){5}$");
  for (const auto& name : namesUnder(text, kPinGroup)) {
    if (!std::regex_match(name, spokenDigits)) continue;
    std::string pin;
    for (char c : name) {
      if (c != ' ') pin += c;
    }
    return pin;
  }
  return std::nullopt;
}

// The computer's own name as its PIN box shows it.
std::optional<std::string> shownOwnName(const std::string& text) {
  for (const auto& name : namesUnder(text, kPinGroup)) {
    if (name.rfind(kPinOwnerPrefix, 0) == 0) return name.substr(std::string(kPinOwnerPrefix).size());
  }
  return std::nullopt;
}

// Whether the workspace's arrangement shows `name` as connected: a cell
// whose name's parts (joined by ", ") hold it and end in "Connected".
bool listsConnected(const std::string& text, const std::string& name) {
  const std::string state = ", Connected";
  for (const auto& line : accessibleLines(text)) {
    if (line.role != "push button" || !line.name.ends_with(state)) continue;
    const std::string parts = ", " + line.name;
    if (parts.find(", " + name + ", ") != std::string::npos) return true;
  }
  return false;
}

// The identifiers in a side's trusted-peer file.
std::vector<std::string> trustedIds(const ProgramSide& side) {
  const Json peers = Json::parse(readTextFile(side.stateFolder() / kPeersFile), nullptr, false);
  std::vector<std::string> ids;
  if (!peers.is_array()) return ids;
  for (const auto& record : peers) {
    if (record.is_object() && record.contains("id") && record["id"].is_string()) ids.push_back(record["id"]);
  }
  return ids;
}

// Whether `pin` stands anywhere in `text` as a number of its own.
bool containsPin(const std::string& text, const std::string& pin) {
  for (auto at = text.find(pin); at != std::string::npos; at = text.find(pin, at + 1)) {
    const bool digitBefore = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const bool digitAfter = at + pin.size() < text.size() &&
                            std::isdigit(static_cast<unsigned char>(text[at + pin.size()]));
    if (!digitBefore && !digitAfter) return true;
  }
  return false;
}

class PairingProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void TearDown() override {
    copiers_.clear();
    PairedProgramsTest::TearDown();
  }

  std::string showing(const ProgramSide& side) const { return side.showingText(fs::path(kWindowReader)); }
  bool press(const ProgramSide& side, const std::string& button) const {
    return waitUntil([&] { return side.pressButton(fs::path(kButtonPresser), button); }, kProgramPatience);
  }
  bool type(const ProgramSide& side, const std::string& field, const std::string& text) const {
    return waitUntil([&] { return side.setText(fs::path(kTextSetter), field, text); }, kProgramPatience);
  }
  bool choose(const ProgramSide& side, const std::string& item) const {
    return waitUntil([&] { return side.toggleItem(fs::path(kItemToggler), item); }, kProgramPatience);
  }
  // Presses the arrangement's cell of the computer named `name`.
  bool pick(const ProgramSide& side, const std::string& name) const {
    return waitUntil([&] { return arrangementCell(side, "press", name, true) == "pressed"; }, kProgramPatience);
  }
  // Whether the side's element named `prefix` lies within its window and
  // scrolled page, where a person sees it.
  static bool inView(const ProgramSide& side, const std::string& prefix) {
    return side.runInSession({"timeout", "20", "/usr/bin/python3", std::string(testing::kInView),
                              ProgramSide::kWindowTitle, prefix}) == "in view\n";
  }
  // Waits until the side's window shows an element named `prefix`...
  ::testing::AssertionResult shows(const ProgramSide& side, const std::string& prefix) const {
    if (waitUntil([&] { return showsName(showing(side), prefix); }, kProgramPatience)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << side.label() << " never showed \"" << prefix << "\"; it shows:\n"
                                         << showing(side) << logs();
  }

  // Both fresh programs started; returns once each shows its first-pairing
  // sheet with its code, having seen the other.
  void startFresh() {
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(shows(*a_, kCodeFound));
    ASSERT_TRUE(shows(*b_, kCodeFound));
    ASSERT_FALSE(fs::exists(a_->stateFolder() / kPeersFile)) << "nothing is seeded";
  }

  // The side's PIN and name as its window shows them.
  std::pair<std::string, std::string> readCode(const ProgramSide& side) {
    std::optional<std::string> pin;
    std::optional<std::string> name;
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string text = showing(side);
          pin = shownPin(text);
          name = shownOwnName(text);
          return pin && name;
        },
        kProgramPatience))
        << side.label() << " shows no PIN\n"
        << showing(side);
    return {pin.value_or(""), name.value_or("")};
  }

  // The person on a enters `pin` for b (chosen in the nearby list as
  // `name`, unless an address is in use) and presses the pair button.
  void enterPin(const std::string& pin) {
    ASSERT_TRUE(type(*a_, kPinField, pin)) << showing(*a_);
    ASSERT_TRUE(press(*a_, kPairButton)) << showing(*a_);
  }

  // Copies `text` on the side's display, as a program that owns the
  // clipboard until something else is copied there.
  void copyText(const ProgramSide& side, const std::string& text) {
    const fs::path payload = scratch_ / ("copy-" + std::to_string(copiers_.size()));
    testing::writeTextFile(payload, text);
    copiers_.emplace_back(clipboardOwnerCommand(side.display(), "UTF8_STRING", payload),
                          output_ / (side.label() + "-xclip.log"), true);
  }
  static std::string pastedText(const ProgramSide& side) { return clipboardContent(side.display(), "UTF8_STRING", 20); }

  std::vector<ChildProcess> copiers_;
};

TEST_F(PairingProgramIntegrationTest, TwoFreshInstallationsPairThroughTheirWindowsAndThenWork) {
  ASSERT_NO_FATAL_FAILURE(startFresh());
  a_->screenshot("sheet-first-pairing");
  b_->screenshot("sheet-first-pairing");
  const auto [pin, nameOfB] = readCode(*b_);
  ASSERT_FALSE(pin.empty());
  const auto [pinOfA, nameOfA] = readCode(*a_);

  ASSERT_TRUE(choose(*a_, nameOfB)) << "a does not list " << nameOfB << "\n" << showing(*a_);
  ASSERT_TRUE(type(*a_, kPinField, pin)) << showing(*a_);
  a_->screenshot("sheet-pin-entered");
  ASSERT_TRUE(press(*a_, kPairButton)) << showing(*a_);
  ASSERT_TRUE(shows(*a_, kConnectedTitle));
  ASSERT_TRUE(shows(*b_, kConnectedTitle));
  a_->screenshot("sheet-connected");
  b_->screenshot("sheet-connected");

  const auto ida = readIdentity(*a_);
  const auto idb = readIdentity(*b_);
  ASSERT_TRUE(ida && idb);
  EXPECT_EQ(trustedIds(*a_), std::vector<std::string>{idb->id});
  EXPECT_EQ(trustedIds(*b_), std::vector<std::string>{ida->id});

  ASSERT_TRUE(press(*a_, kOpenWorkspace));
  ASSERT_TRUE(press(*b_, kOpenWorkspace));
  EXPECT_TRUE(waitUntil([&] { return listsConnected(showing(*a_), nameOfB); }, kProgramPatience))
      << showing(*a_) << logs();
  EXPECT_TRUE(waitUntil([&] { return listsConnected(showing(*b_), nameOfA); }, kProgramPatience))
      << showing(*b_) << logs();
  a_->screenshot("window-workspace");
  ASSERT_TRUE(pick(*a_, nameOfB));
  EXPECT_TRUE(shows(*a_, "Send Keyboard"));
  a_->screenshot("window-computer");
  ASSERT_TRUE(pick(*a_, nameOfA));
  EXPECT_TRUE(shows(*a_, "Block control of this computer"));
  a_->screenshot("window-this-computer");

  // What the pairing set up works: a text copied on a is pasted on b.
  ASSERT_TRUE(waitUntil([&] { return a_->count(pairingClipboardReady(idb->id)) > 0; }, kProgramPatience)) << logs();
  const std::string copied = "paired through the windows";
  copyText(*a_, copied);
  EXPECT_TRUE(waitUntil([&] { return pastedText(*b_) == copied; }, kProgramPatience)) << logs();

  ASSERT_TRUE(press(*a_, kSettingsSection));
  EXPECT_TRUE(shows(*a_, "Start Pairing"));
  a_->screenshot("window-settings");
  // Pairing by hand starts at the preparation page.
  ASSERT_TRUE(press(*a_, kStartPairingByHand));
  EXPECT_TRUE(shows(*a_, kPreparationHeading));
  a_->screenshot("sheet-preparation");
  ASSERT_TRUE(press(*a_, kCloseButton));

  // The PINs reached no log line.
  EXPECT_FALSE(containsPin(a_->log(), pin) || containsPin(b_->log(), pin));
  EXPECT_FALSE(containsPin(a_->log(), pinOfA) || containsPin(b_->log(), pinOfA));
}

TEST_F(PairingProgramIntegrationTest, AWrongPinPairsNothingAndTheAttemptsLimitShowsItsCoolDown) {
  ASSERT_NO_FATAL_FAILURE(startFresh());
  const auto [pin, nameOfB] = readCode(*b_);
  const std::string wrong = pin == "000000" ? "000001" : "000000";
  ASSERT_TRUE(choose(*a_, nameOfB)) << showing(*a_);
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_NO_FATAL_FAILURE(enterPin(wrong));
    // b, whose PIN it was, says why; a sees the exchange break off. a tries
    // again once its own attempt has ended.
    ASSERT_TRUE(waitUntil([&] { return b_->count(kAttemptFailed) >= attempt && a_->count(kAttemptFailed) >= attempt; },
                          kProgramPatience))
        << logs();
    ASSERT_TRUE(shows(*b_, kWrongPin));
    ASSERT_TRUE(shows(*a_, kInterrupted));
    // Where b's person looks: b did nothing in its sheet, which scrolls.
    EXPECT_TRUE(waitUntil([&] { return inView(*b_, kWrongPin); }, kProgramPatience)) << b_->runInSession(
        {"timeout", "20", "/usr/bin/python3", std::string(testing::kInView), "Quandrel", kWrongPin});
    if (attempt == 1) {
      a_->screenshot("sheet-wrong-pin");
      b_->screenshot("sheet-wrong-pin");
    }
  }
  EXPECT_TRUE(trustedIds(*a_).empty());
  EXPECT_TRUE(trustedIds(*b_).empty());
  // The fifth attempt started b's cool-down: no new PIN for a minute.
  ASSERT_TRUE(press(*b_, kNewPinButton));
  EXPECT_TRUE(shows(*b_, kCoolDown));
  EXPECT_TRUE(shows(*b_, kPinUnavailable));
  b_->screenshot("sheet-cool-down");
  EXPECT_FALSE(containsPin(a_->log(), pin) || containsPin(b_->log(), pin));
}

// b's daemon stopped and started again while both programs run: b
// advertises again and a finds it within a few seconds, with nothing
// restarted. Then the daemon stopped again and b's program started again
// meanwhile (as after a log in with the service off): b's window says that
// discovery is off and comes back by itself, and so it does once the daemon
// starts.
TEST_F(PairingProgramIntegrationTest, DiscoveryComesBackByItselfWhenTheDaemonStartsAgain) {
  ASSERT_NO_FATAL_FAILURE(startFresh());
  const auto [pin, nameOfB] = readCode(*b_);
  ASSERT_TRUE(shows(*a_, nameOfB));
  const auto findsBAgainWithinTenSeconds = [&, nameOfB = nameOfB] {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] { return showsName(showing(*a_), nameOfB); }, std::chrono::seconds(10)))
        << "a did not find b again within 10 s\n"
        << showing(*a_) << logs();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(a_->programRunning() && b_->programRunning());
  };
  ASSERT_NO_FATAL_FAILURE(network_->stopPeerDaemonKeepingMachine());
  ASSERT_TRUE(shows(*a_, kNoneNearby));
  ASSERT_NO_FATAL_FAILURE(network_->startPeerDaemonAgain());
  findsBAgainWithinTenSeconds();

  ASSERT_NO_FATAL_FAILURE(network_->stopPeerDaemonKeepingMachine());
  ASSERT_TRUE(shows(*a_, kNoneNearby));
  b_->quitProgram();
  b_->startProgram();
  // The pairing sheet says "Discovery is off" at once; the alert that says
  // the daemon's return may come a moment later.
  ASSERT_TRUE(shows(*b_, kDiscoveryOff));
  EXPECT_TRUE(waitUntil([&] { return showing(*b_).find(kDiscoveryComesBack) != std::string::npos; },
                        kProgramPatience))
      << showing(*b_);
  b_->screenshot("discovery-off");

  ASSERT_NO_FATAL_FAILURE(network_->startPeerDaemonAgain());
  findsBAgainWithinTenSeconds();
  a_->screenshot("found-again");
}

TEST_F(PairingProgramIntegrationTest, WithoutDiscoveryTheTypedAddressPairs) {
  ASSERT_NO_FATAL_FAILURE(startFresh());
  ASSERT_NO_FATAL_FAILURE(network_->stopPeerDaemonKeepingMachine());
  // b's goodbye takes it out of a's list.
  ASSERT_TRUE(shows(*a_, kNoneNearby));
  const auto [pin, nameOfB] = readCode(*b_);
  ASSERT_TRUE(press(*a_, kAddressSection));
  // An address with a leading zero is refused before any connection.
  ASSERT_TRUE(type(*a_, kAddressField, "010.77.0.2"));
  EXPECT_FALSE(a_->setText(fs::path(kTextSetter), kPinField, pin)) << "no PIN entry for that address";
  ASSERT_TRUE(type(*a_, kAddressField, AvahiNetwork::kPeerAddress));
  ASSERT_NO_FATAL_FAILURE(enterPin(pin));
  a_->screenshot("sheet-address");
  ASSERT_TRUE(shows(*a_, kConnectedTitle));
  ASSERT_TRUE(shows(*b_, kConnectedTitle));
  const auto ida = readIdentity(*a_);
  const auto idb = readIdentity(*b_);
  ASSERT_TRUE(ida && idb);
  EXPECT_EQ(trustedIds(*a_), std::vector<std::string>{idb->id});
  EXPECT_EQ(trustedIds(*b_), std::vector<std::string>{ida->id});

  // With b's daemon still off, the clipboard lane meets at the stored
  // address too: a text copied on a is pasted on b.
  ASSERT_TRUE(waitUntil([&] { return a_->count(pairingClipboardReady(idb->id)) > 0; }, kProgramPatience)) << logs();
  const std::string copied = "paired without discovery";
  copyText(*a_, copied);
  EXPECT_TRUE(waitUntil([&] { return pastedText(*b_) == copied; }, kProgramPatience)) << logs();
}

// The person at a has a keyboard and mouse of its own (not XTEST).
class PairingCrossingProgramIntegrationTest : public PairingProgramIntegrationTest {
protected:
  PairingCrossingProgramIntegrationTest() { typedOnA_ = true; }
};

// A new user pairs two fresh computers through their windows, then pushes
// a's pointer across a's right edge: the new computer sits there, so the
// pointer crosses at once (at a corner cell it would cross only there).
TEST_F(PairingCrossingProgramIntegrationTest, AComputerPairedThroughTheWindowsIsReachedOverTheRightEdge) {
  ASSERT_NO_FATAL_FAILURE(startFresh());
  const auto [pin, nameOfB] = readCode(*b_);
  ASSERT_TRUE(choose(*a_, nameOfB)) << showing(*a_);
  ASSERT_NO_FATAL_FAILURE(enterPin(pin));
  ASSERT_TRUE(shows(*a_, kConnectedTitle));
  const auto idb = readIdentity(*b_);
  ASSERT_TRUE(idb);
  ASSERT_TRUE(waitUntil([&] { return a_->count("Workspace input granted peer=" + idb->id) > 0; }, kProgramPatience))
      << "b never granted a's route\n"
      << logs();
  const bool crossed = testing::pushAcrossRightEdge(*a_, idb->id, testing::kScreenWidth);
  if (!crossed) a_->screenshot("not-crossed");
  EXPECT_TRUE(crossed) << "a's pointer never crossed its right edge to b\n" << logs();
}

}  // namespace
}  // namespace quandrel
