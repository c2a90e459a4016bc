// Two installed programs on two computers of a private link, paired and
// side by side, each machine with a login manager and a power daemon on its
// own system bus (python3-dbusmock's logind and UPower).
//
// a wants b kept awake (its preferences for b say so, as its "Keep Awake"
// switch leaves them): b holds an idle inhibitor, never one against sleep
// itself, and a holds none. The setting becomes b's own, so b stays awake
// when a quits; once a's person switches "Keep Awake" off for b, b lets go.
// b reports its screen to a: when b's lid closes, a learns it (a's log names
// b and the closed lid), and when it opens again, that too.
//
// While a controls b and shows b's screen when b's lid closes, a asks b for
// its screen state and b answers: a lid change b's power daemon did not
// announce reaches a.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/settings/workspace_preferences_store.h"
#include "tests/e2e/presence_power_services.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kButtonPresser;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kWindowReader;
using testing::PowerServicesMock;
using testing::ProgramSide;
using testing::waitUntil;

// The switch on a's window for a connected peer.
constexpr const char* kKeepAwake = "Keep Awake";

// What a's workspace logs when a peer's screen report changes.
std::string screenReport(const std::string& peer, const std::string& lid) {
  return "Remote screen environment peer=" + peer + " lid=" + lid;
}

class PresenceProgramIntegrationTest : public testing::SideBySidePrograms {
protected:
  void SetUp() override {
    SideBySidePrograms::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string problem = PowerServicesMock::machineProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    powerA_ = std::make_unique<PowerServicesMock>("a", a_->systemBus(), output_);
    powerB_ = std::make_unique<PowerServicesMock>("b", b_->systemBus(), output_);
    ASSERT_EQ(powerA_->problem(), "");
    ASSERT_EQ(powerB_->problem(), "");
  }

  void TearDown() override {
    // The programs go before the services they hold inhibitors of.
    a_.reset();
    b_.reset();
    powerA_.reset();
    powerB_.reset();
    SideBySidePrograms::TearDown();
  }

  // The side's preferences for `peer` changed by `edit`, as its settings
  // leave them; the side's program is not running.
  template <typename Edit>
  static void editRules(const ProgramSide& side, const Identity& peer, Edit edit) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(peer.id);
    ASSERT_TRUE(id.has_value()) << peer.id;
    PeerPreferences rules = preferences.preferences(*id);
    edit(rules);
    preferences.set(rules, *id);
    store.save(preferences);
  }

  // The side's own keep-awake setting as its preference file holds it.
  static std::optional<bool> ownKeepAwake(const ProgramSide& side) {
    const auto setting = WorkspacePreferencesStore(side.stateFolder()).load().localKeepAwake;
    if (!setting || !setting->configured()) return std::nullopt;
    return setting->enabled();
  }

  // Both programs paired and side by side, a's rules for b edited by `edit`;
  // started and connected.
  template <typename Edit>
  void start(Identity& ida, Identity& idb, Edit edit) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(place(*a_, idb, DevicePlacement::right));
    ASSERT_NO_FATAL_FAILURE(place(*b_, ida, DevicePlacement::left));
    ASSERT_NO_FATAL_FAILURE(editRules(*a_, idb, edit));
    a_->startProgram();
    b_->startProgram();
    ASSERT_NO_FATAL_FAILURE(awaitConnected(ida, idb));
  }

  void awaitConnected(const Identity& ida, const Identity& idb) {
    ASSERT_TRUE(waitUntil([&] { return a_->count(testing::ready(idb.id)) > 0 && b_->count(testing::ready(ida.id)) > 0; },
                          kProgramPatience))
        << "the computers did not connect\n"
        << logs();
  }

  std::unique_ptr<PowerServicesMock> powerA_;
  std::unique_ptr<PowerServicesMock> powerB_;
};

TEST_F(PresenceProgramIntegrationTest, BStaysAwakeForAUntilAsPersonSwitchesItOffAndItsLidReachesA) {
  Identity ida;
  Identity idb;
  ASSERT_NO_FATAL_FAILURE(start(ida, idb, [](PeerPreferences& rules) { rules.keepAwake = true; }));

  ASSERT_TRUE(waitUntil([&] { return powerB_->idleBlocks().value_or(0) > 0; }, kProgramPatience))
      << "b holds no idle inhibitor\n"
      << logs();
  EXPECT_FALSE(powerB_->blocksSleep()) << "keep-awake never blocks sleep itself";
  EXPECT_EQ(powerA_->idleBlocks(), 0) << "nobody asked a to stay awake";
  ASSERT_TRUE(waitUntil([&] { return ownKeepAwake(*b_) == true; }, kProgramPatience))
      << "b did not take the setting as its own\n"
      << logs();

  // b's report on connecting, then its lid closing and opening again.
  ASSERT_TRUE(waitUntil([&] { return a_->count(screenReport(idb.id, "open")) > 0; }, kProgramPatience))
      << "a never learnt b's screen state\n"
      << logs();
  ASSERT_TRUE(powerB_->setLidClosed(true));
  ASSERT_TRUE(waitUntil([&] { return a_->count(screenReport(idb.id, "closed")) > 0; }, kProgramPatience))
      << "b's closed lid never reached a\n"
      << logs();
  ASSERT_TRUE(powerB_->setLidClosed(false));
  EXPECT_TRUE(waitUntil([&] { return a_->count(screenReport(idb.id, "open")) > 1; }, kProgramPatience))
      << "b's opened lid never reached a\n"
      << logs();

  // b's own setting outlives a.
  a_->quitProgram();
  ASSERT_TRUE(waitUntil([&] { return b_->count(testing::closed(ida.id)) > 0; }, kProgramPatience)) << logs();
  EXPECT_GT(powerB_->idleBlocks().value_or(0), 0) << "b stays awake while a is away\n" << logs();

  // a's person switches it off for b.
  a_->startProgram();
  ASSERT_NO_FATAL_FAILURE(awaitConnected(ida, idb));
  ASSERT_TRUE(selectComputer(*a_, testing::AvahiNetwork::kPeerHostName))
      << "a's window never showed b's panel\n"
      << a_->showingText(std::filesystem::path(kWindowReader)) << logs();
  const bool pressed = waitUntil(
      [&] {
        return a_->windowText(std::filesystem::path(kWindowReader)).find(std::string("check box: ") + kKeepAwake) !=
                   std::string::npos &&
               a_->pressButton(std::filesystem::path(kButtonPresser), kKeepAwake);
      },
      kProgramPatience);
  if (!pressed) a_->screenshot("no-keep-awake-switch");
  ASSERT_TRUE(pressed) << "a's window offers no Keep Awake switch for b\n"
                       << a_->windowText(std::filesystem::path(kWindowReader)) << logs();
  EXPECT_TRUE(waitUntil([&] { return powerB_->idleBlocks() == 0; }, kProgramPatience))
      << "b still holds its idle inhibitor\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return ownKeepAwake(*b_) == false; }, kProgramPatience)) << logs();
  a_->screenshot("keep-awake-off");
}

TEST_F(PresenceProgramIntegrationTest, BAnswersAsRequestsForItsScreenWhileAControlsIt) {
  Identity ida;
  Identity idb;
  ASSERT_NO_FATAL_FAILURE(
      start(ida, idb, [](PeerPreferences& rules) { rules.screenHandoffMode = ScreenHandoffMode::whenLidClosed; }));
  ASSERT_TRUE(waitUntil([&] { return a_->count("Workspace input granted peer=" + idb.id) > 0; }, kProgramPatience))
      << "b never granted a's route\n"
      << logs();
  ASSERT_TRUE(waitUntil([&] { return a_->count(screenReport(idb.id, "open")) > 0; }, kProgramPatience))
      << "a never learnt b's screen state\n"
      << logs();

  // A lid switch b's power daemon does not announce. b's own periodic
  // reading may still pass it on at any moment, so what is checked is only
  // that it reaches a once a controls b and asks.
  ASSERT_TRUE(powerB_->setLidClosedQuietly(true));

  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  EXPECT_TRUE(waitUntil([&] { return a_->count(screenReport(idb.id, "closed")) > 0; }, kDesktopPatience))
      << "a's requests brought no fresh report from b\n"
      << logs();
}

}  // namespace
}  // namespace quandrel
