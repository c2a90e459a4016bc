// Two installed programs on two computers of a private link, paired, with
// diagnostics as a person runs them: a switches diagnostics on and asks b
// (the user defaults say so, as the window has no switch for it yet), b
// consents by letting a control it, and b's reports land in a's log beside
// a's own lines. When b withdraws its consent (it blocks incoming control)
// the reports stop and a no longer asks; once b consents again they
// resume; when a switches diagnostics off, b stops too.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "runtime/state_directory.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::Json;
using testing::kProgramPatience;
using testing::ProgramSide;
using testing::waitUntil;

// How long a stopped exchange is watched for lines: four of the 2 s ticks.
constexpr std::chrono::milliseconds kStoppedExchangeWatch{8000};

constexpr const char* kSwitchedOn = "Diagnostics switched on by the user defaults";

class DiagnosticsProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  // The side's user defaults (its configuration folder, beside its state folder).
  static std::filesystem::path defaultsFile(const ProgramSide& side) {
    const auto home = side.stateFolder().parent_path().parent_path().parent_path();
    return home / ".config" / std::string(kBundleIdentifier) / "user-defaults.json";
  }

  // The person's diagnostics switch on `side`, asking `peer` to report.
  static void switchDiagnostics(const ProgramSide& side, bool on, const std::string& peer) {
    std::filesystem::create_directories(defaultsFile(side).parent_path());
    std::filesystem::permissions(defaultsFile(side).parent_path(), std::filesystem::perms::owner_all);
    const Json defaults{{"diagnosticsEnabled", on}, {"diagnosticsPeers", Json::array({peer})}};
    ASSERT_NO_FATAL_FAILURE(testing::writePrivateFile(defaultsFile(side), defaults.dump()));
  }

  // Whether `side` lets every peer control it.
  static void blockControl(const ProgramSide& side, bool blocked) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    preferences.blockIncomingControl = blocked;
    store.save(preferences);
  }

  // The lines of the side's diagnostics log about `peer`, received from it
  // (`remote`) or written about it by the side itself.
  static int lines(const ProgramSide& side, const std::string& peer, bool remote) {
    std::ifstream in(side.stateFolder() / "Diagnostics" / "current.jsonl");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      const Json record = Json::parse(line, nullptr, false);
      if (record.is_object() && record.value("peer", "") == peer && record.value("remote", !remote) == remote) ++count;
    }
    return count;
  }

  // Restarts `side` and waits until both computers are connected again.
  void restart(ProgramSide& side, const Identity& self, const Identity& other, ProgramSide& peer,
               const std::function<void()>& whileQuit) {
    side.quitProgram();
    whileQuit();
    const int readyOnPeer = peer.count(testing::ready(self.id));
    side.startProgram();
    ASSERT_TRUE(waitUntil(
        [&] { return side.count(testing::ready(other.id)) > 0 && peer.count(testing::ready(self.id)) > readyOnPeer; },
        kProgramPatience))
        << side.label() << " did not connect again\n"
        << logs();
  }
};

TEST_F(DiagnosticsProgramIntegrationTest, ReportsFlowWithConsentAndStopWhenEitherSideEndsThem) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  ASSERT_NO_FATAL_FAILURE(switchDiagnostics(a, true, idb.id));
  a.startProgram();
  b.startProgram();
  ASSERT_TRUE(waitUntil([&] { return a.count(testing::ready(idb.id)) > 0 && b.count(testing::ready(ida.id)) > 0; },
                        kProgramPatience))
      << "the computers did not connect\n"
      << logs();
  EXPECT_GT(a.count(kSwitchedOn), 0) << logs();

  // b's reports reach a's log, and each side logs its own view of the other.
  EXPECT_TRUE(waitUntil([&] { return lines(a, idb.id, true) >= 2; }, kProgramPatience))
      << "no report of b in a's log\n"
      << logs();
  EXPECT_GT(lines(a, idb.id, false), 0);
  EXPECT_GT(lines(b, ida.id, false), 0);
  const auto folder = b.stateFolder() / "Diagnostics";
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  // b withdraws its consent: its access record no longer grants control, so
  // a stops asking; a keeps logging its own view, b reports nothing.
  ASSERT_NO_FATAL_FAILURE(restart(b, idb, ida, a, [&] { blockControl(b, true); }));
  int received = lines(a, idb.id, true);
  int onB = lines(b, ida.id, false);
  const int ownOnA = lines(a, idb.id, false);
  waitUntil([&] { return lines(a, idb.id, true) > received; }, kStoppedExchangeWatch);
  EXPECT_EQ(lines(a, idb.id, true), received) << logs();
  EXPECT_EQ(lines(b, ida.id, false), onB) << logs();
  EXPECT_GT(lines(a, idb.id, false), ownOnA) << "a stopped its own diagnostics\n" << logs();

  // b consents again: the reports resume.
  ASSERT_NO_FATAL_FAILURE(restart(b, idb, ida, a, [&] { blockControl(b, false); }));
  EXPECT_TRUE(waitUntil([&] { return lines(a, idb.id, true) > received; }, kProgramPatience))
      << "b's reports did not resume\n"
      << logs();

  // a switches diagnostics off: b stops too, and a logs nothing more.
  ASSERT_NO_FATAL_FAILURE(restart(a, ida, idb, b, [&] { switchDiagnostics(a, false, idb.id); }));
  received = lines(a, idb.id, true);
  onB = lines(b, ida.id, false);
  const int allOnA = received + lines(a, idb.id, false);
  waitUntil([&] { return lines(b, ida.id, false) > onB; }, kStoppedExchangeWatch);
  EXPECT_EQ(lines(b, ida.id, false), onB) << logs();
  EXPECT_EQ(lines(a, idb.id, true) + lines(a, idb.id, false), allOnA) << logs();
}

}  // namespace
}  // namespace quandrel
