#pragma once

// Two installed programs on two computers of a private link (see
// program_side.h), with what whole-program tests share about them: where
// the build and its installer are, the program's files and log lines, and a
// fixture that gives both sides their desktops and pairs them through their
// trusted-peer files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairing/peer_store.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/transport/device_identity.h"
#include "platform/linux/testing/avahi_network.h"
#include "tests/e2e/program_side.h"

namespace quandrel::testing {

using Json = nlohmann::json;

// The build the program is installed from (empty when it has no program)
// and the cmake that installs it, where each test leaves its logs and
// screenshots, and the reader of the windows' accessibility tree.
constexpr std::string_view kBuild = QUANDREL_E2E_BUILD;
constexpr std::string_view kCMake = QUANDREL_E2E_CMAKE;
constexpr std::string_view kOutput = QUANDREL_E2E_OUTPUT;
constexpr std::string_view kWindowReader = QUANDREL_E2E_WINDOW_READER;
// The presser of the windows' buttons through the same tree, the setter of
// their fields' text and the toggler of their list rows and radio buttons.
constexpr std::string_view kButtonPresser = QUANDREL_E2E_BUTTON_PRESSER;
constexpr std::string_view kTextSetter = QUANDREL_E2E_TEXT_SETTER;
constexpr std::string_view kItemToggler = QUANDREL_E2E_ITEM_TOGGLER;
// The finder and presser of the display arrangement's cells, and the reader
// of whether an element is in view.
constexpr std::string_view kArrangementCell = QUANDREL_E2E_ARRANGEMENT_CELL;
constexpr std::string_view kInView = QUANDREL_E2E_IN_VIEW;

// The sanitizer's runtime library when the program is built with the
// sanitizers (AddressSanitizer and UndefinedBehaviorSanitizer), else empty
// (see kSanitizedProgram).
constexpr std::string_view kSanitizerRuntime = QUANDREL_E2E_SANITIZER_RUNTIME;
// The test's settings a sanitized program is started with, and the lines
// that open a sanitizer's report in its log.
inline constexpr std::array<const char*, 3> kSanitizerOptions{"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
inline constexpr std::array<std::string_view, 3> kSanitizerReports{"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                                   "runtime error:"};

// The environment entry that preloads `library` into a program: a
// sanitized program needs its sanitizer's runtime first in the list.
inline std::string preloading(std::string_view library) {
  std::string entry = "LD_PRELOAD=";
  if (!kSanitizerRuntime.empty()) entry.append(kSanitizerRuntime).append(":");
  return entry.append(library);
}

// The first sanitizer report in `log` and what follows it, or nothing.
inline std::optional<std::string> sanitizerReport(const std::string& log) {
  std::size_t first = std::string::npos;
  for (const auto report : kSanitizerReports) first = std::min(first, log.find(report));
  if (first == std::string::npos) return std::nullopt;
  const std::size_t start = log.rfind('\n', first);
  return log.substr(start == std::string::npos ? 0 : start + 1, 6000);
}

// The program's files in its state folder.
constexpr std::string_view kIdentityFile = DeviceIdentity::kFileName;
constexpr std::string_view kPeersFile = PeerStore::kFileName;
constexpr std::string_view kPreferencesFile = WorkspacePreferencesStore::kFileName;

// What the workspace logs about a peer's control channel.
inline std::string ready(const std::string& peer) { return "Input channel ready peer=" + peer; }
inline std::string closed(const std::string& peer) { return "Input channel closed peer=" + peer; }
inline std::string roundTrip(const std::string& peer) { return "Round trip confirmed peer=" + peer; }

// A computer's identity as its identity file holds it: its UUID text and its
// certificate (DER, Base64 as stored).
struct Identity {
  std::string id;
  std::string certificate;
};

inline std::optional<Identity> readIdentity(const std::filesystem::path& stateFolder) {
  const Json file = Json::parse(readTextFile(stateFolder / kIdentityFile), nullptr, false);
  if (!file.is_object() || !file.contains("id") || !file.contains("certificate")) return std::nullopt;
  if (!file["id"].is_string() || !file["certificate"].is_string()) return std::nullopt;
  return Identity{file["id"].get<std::string>(), file["certificate"].get<std::string>()};
}

inline std::optional<Identity> readIdentity(const ProgramSide& side) { return readIdentity(side.stateFolder()); }

class PairedProgramsTest : public AvahiNetworkTest {
protected:
  void SetUp() override {
    AvahiNetworkTest::SetUp();
    if (IsSkipped()) return;
    if (kBuild.empty()) GTEST_SKIP() << "the program quandrel is not part of this build";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/import", "/usr/bin/xwininfo",
                             "/usr/bin/dbus-run-session", "/usr/bin/nsenter", "/usr/bin/python3"}) {
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
    for (const char* tool : {"/usr/bin/Xephyr", "/usr/bin/xdotool"}) {
      if (typedOnA_ && !std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "python3-pyatspi is missing (scripts/setup installs it)";
    }
    output_ = std::filesystem::path(kOutput) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(output_);
    std::filesystem::create_directories(output_);
    char pattern[] = "/tmp/quandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;

    ASSERT_NO_FATAL_FAILURE(startBothDaemons());
    a_ = std::make_unique<ProgramSide>(
        "a", [](const std::vector<std::string>& argv) { return network_->onLocalMachine(argv); },
        network_->localBusAddress(), scratch_, output_);
    b_ = std::make_unique<ProgramSide>(
        "b", [](const std::vector<std::string>& argv) { return network_->onPeerMachine(argv); },
        network_->peerBusAddress(), scratch_, output_);
    for (ProgramSide* side : {a_.get(), b_.get()}) {
      if (!kSanitizerRuntime.empty()) {
        for (const char* name : kSanitizerOptions) {
          if (const char* value = std::getenv(name)) side->addProgramEnvironment(std::string(name) + "=" + value);
        }
      }
      ASSERT_NO_FATAL_FAILURE(side->install(std::string(kCMake), std::filesystem::path(kBuild)));
      ASSERT_NO_FATAL_FAILURE(side->startDesktop(side == a_.get() && typedOnA_, screen_));
    }
  }

  void TearDown() override {
    if (!kSanitizerRuntime.empty()) expectNoSanitizerReports();
    // Programs, tray hosts and displays go before the machines they run on.
    a_.reset();
    b_.reset();
    network_->stopDaemons();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

  // A sanitized program writes its reports to its log, at the latest when
  // it exits: both programs are quit, and every run's log is read.
  void expectNoSanitizerReports() {
    for (ProgramSide* side : {a_.get(), b_.get()}) {
      if (!side) continue;
      side->quitProgram();
      for (const auto& file : side->logFiles()) {
        if (const auto report = sanitizerReport(readTextFile(file))) {
          ADD_FAILURE() << "the sanitizers reported in " << file.string() << ":\n" << *report;
        }
      }
    }
  }

  // Both sides' latest logs, for failure messages.
  std::string logs() const { return a_->logTail() + b_->logTail(); }

  // The side's first start: it makes its identity, then it is quit.
  void makeIdentity(ProgramSide& side, Identity& identity) {
    side.startProgram();
    std::optional<Identity> made;
    ASSERT_TRUE(waitUntil([&] { return (made = readIdentity(side)).has_value(); }, kProgramPatience))
        << side.label() << " made no identity file\n"
        << side.logTail();
    side.quitProgram();
    identity = *made;
  }

  // The side's trusted-peer file as a pairing leaves it, holding `other`
  // under `name` with its address on the link.
  static void trust(ProgramSide& side, const Identity& other, const std::string& name, const std::string& host) {
    Json peers = Json::array();
    peers.push_back({{"id", other.id},
                     {"name", name},
                     {"certificate", other.certificate},
                     {"allowControl", false},
                     {"hosts", Json::array({host})}});
    writePrivateFile(side.stateFolder() / kPeersFile, peers.dump());
  }

  // Both sides with their identities, each trusting the other under
  // `name` with its address on the link, as a pairing leaves them; neither
  // program running.
  void pair(Identity& ida, Identity& idb, const std::string& name = "Old name") {
    ASSERT_NO_FATAL_FAILURE(makeIdentity(*a_, ida));
    ASSERT_NO_FATAL_FAILURE(makeIdentity(*b_, idb));
    ASSERT_NE(ida.id, idb.id);
    ASSERT_NO_FATAL_FAILURE(trust(*a_, idb, name, AvahiNetwork::kPeerAddress));
    ASSERT_NO_FATAL_FAILURE(trust(*b_, ida, name, AvahiNetwork::kLocalAddress));
  }

  // `pair`, then both programs started; returns once each has the other's
  // control channel ready.
  void startPaired(Identity& ida, Identity& idb, const std::string& name = "Old name") {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb, name));
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(ready(idb.id)) > 0 && b_->count(ready(ida.id)) > 0; },
                          kProgramPatience))
        << "the computers did not connect\n"
        << logs();
  }

  // Chooses the computer named `name` in the side's workspace window (its
  // card in the display arrangement) as assistive technology does, so that
  // its panel shows; false when it did not within the patience (the name may
  // come with the computer's connection).
  bool selectComputer(const ProgramSide& side, const std::string& name) const {
    return waitUntil(
        [&] {
          // The chosen computer's inspector carries its name.
          const std::string shown = side.showingText(std::filesystem::path(kWindowReader)) + "\n";
          for (const std::string role : {"panel: ", "filler: "}) {
            if (shown.find(role + name + "\n") != std::string::npos) return true;
          }
          arrangementCell(side, "press", name, true);
          return false;
        },
        kProgramPatience);
  }

  // Presses ("press") or locates ("where") the side's arrangement cell named
  // `cell` (with `part`, the cell whose name has `cell` among its parts) as
  // assistive technology does: "pressed", or "x y width height" in screen
  // coordinates; empty when there is no such cell.
  static std::string arrangementCell(const ProgramSide& side, const std::string& verb, const std::string& cell,
                                     bool part = false) {
    std::vector<std::string> argv{
        "timeout", "20", "/usr/bin/python3", std::string(kArrangementCell), ProgramSide::kWindowTitle, verb, cell};
    if (part) argv.push_back("--part");
    const std::string output = side.runInSession(argv);
    return output.find('\n') == std::string::npos ? output : output.substr(0, output.find('\n'));
  }

  // Takes a's end of the link down, as a pulled cable does, or up again.
  void cutLink() {
    commandOutput(shellLine(network_->onLocalMachine({"ip", "link", "set", "q0", "down"})) + " 2>&1");
  }
  void restoreLink() {
    commandOutput(shellLine(network_->onLocalMachine({"ip", "link", "set", "q0", "up"})) + " 2>&1");
  }

  // Set by a test's constructor: side a's person types on a keyboard of its
  // own (ProgramSide::startDesktop).
  bool typedOnA_ = false;
  // Set by a test's constructor: both displays' size.
  std::string screen_ = "1280x800";
  std::filesystem::path output_;
  std::filesystem::path scratch_;
  std::unique_ptr<ProgramSide> a_;
  std::unique_ptr<ProgramSide> b_;
};

}  // namespace quandrel::testing
