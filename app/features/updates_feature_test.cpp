#include <gtest/gtest.h>

#include "app/update_controller.h"
#include "app/workspace_test_support.h"
#include "platform/fake/fake_updater.h"

namespace quandrel::testing {
namespace {

using platform::FakeUpdater;
using platform::NoUpdateReason;
using UpdateState = WorkspaceUpdateState;

class WorkspaceUpdatesTest : public WorkspaceTest {
protected:
  // Gives `device` an update front end: over a fake updater, or inert.
  FakeUpdater* giveUpdater(WorkspaceDevice& device, bool inert = false) {
    std::unique_ptr<FakeUpdater> updater = inert ? nullptr : std::make_unique<FakeUpdater>();
    FakeUpdater* fake = updater.get();
    controllers_.push_back(UpdateController::make(std::move(updater), device.environment().mainQueue, clock_, "1.4.0"));
    device.model->feature<UpdatesFeature>().setUpdater(controllers_.back());
    return fake;
  }
  UpdateController& controllerOf(std::size_t index) { return *controllers_.at(index); }

  // Alpha and Bravo, paired; each gets its front end before they connect.
  void connect(WorkspaceDevice& a, WorkspaceDevice& b, bool bravoInert) {
    a.trust({b.asPeer("Bravo")});
    b.trust({a.asPeer("Alpha")});
    a.start();
    b.start();
    alpha = giveUpdater(a);
    bravo = giveUpdater(b, bravoInert);
    pump();
    a.sees(b);
    b.sees(a);
    advance(0.5);
    ASSERT_TRUE(a.state().workspace.connected.contains(b.id()));
  }

  std::optional<UserText<UpdateStatus>> status(WorkspaceDevice& device, const WorkspaceDevice& peer) {
    auto found = device.state().updates.peerStatus.find(peer.id());
    if (found == device.state().updates.peerStatus.end()) return std::nullopt;
    return found->second;
  }

  FakeUpdater* alpha = nullptr;
  FakeUpdater* bravo = nullptr;

private:
  std::vector<std::shared_ptr<UpdateController>> controllers_;
};

TEST_F(WorkspaceUpdatesTest, OnlyAPeerThatCanInstallOnRequestIsOffered) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, true);
  EXPECT_TRUE(b.state().updates.capable.contains(a.id())) << "a machine with an updater announces it";
  EXPECT_FALSE(a.state().updates.capable.contains(b.id())) << "an inert one does not";
  EXPECT_EQ(a.state().updates.peerVersions.at(b.id()).build(), "140");
  EXPECT_FALSE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id()));
  a.model->feature<UpdatesFeature>().updateComputer(b.id());
  pump();
  EXPECT_EQ(status(a, b), std::nullopt) << "nothing was requested";
}

TEST_F(WorkspaceUpdatesTest, AMachineWithoutUpdaterAnswersFailedAndChangesNothing) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  ASSERT_TRUE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id()));
  // Bravo's front end is inert from now on; Alpha still believes it capable.
  giveUpdater(b, true);
  a.model->feature<UpdatesFeature>().updateComputer(b.id());
  EXPECT_EQ(status(a, b), UpdateStatus::requesting);
  EXPECT_FALSE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id())) << "one open request per peer";
  advance(0.2);
  EXPECT_EQ(status(a, b), UpdateController::label(UpdateState::failed));
  EXPECT_TRUE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id())) << "a finished state closes the request";
  EXPECT_EQ(bravo->checks, 0) << "nothing was checked, downloaded or installed";
  EXPECT_EQ(controllerOf(1).status(), std::nullopt);
  EXPECT_FALSE(b.state().updates.batch.isActive);
}

TEST_F(WorkspaceUpdatesTest, ARequestedInstallReportsEveryStateBack) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  a.model->feature<UpdatesFeature>().updateComputer(b.id());
  advance(0.2);
  ASSERT_EQ(bravo->checks, 1);
  EXPECT_EQ(status(a, b), UpdateController::label(UpdateState::checking));
  bravo->driver()->checkBegan();
  bravo->driver()->noUpdateFound(NoUpdateReason::onLatestVersion, [] {});
  advance(0.2);
  EXPECT_EQ(status(a, b), UpdateController::label(UpdateState::current));
  EXPECT_TRUE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id()));
  EXPECT_TRUE(bravo->standard.events.empty()) << "no update window on the asked machine";
}

TEST_F(WorkspaceUpdatesTest, RefusalsComeBackAsStates) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceDevice& b, const WorkspaceDevice& a)> prepare;
    UpdateState answer;
  };
  const Case cases[] = {
      {"control from the peer is off", [](auto& b, auto& a) { b.model->allowControl(a.id(), false); },
       UpdateState::denied},
      {"incoming control is blocked", [](auto& b, auto&) { b.model->setBlocksIncomingControl(true); },
       UpdateState::denied},
  };
  std::uint8_t address = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& a = addDevice(address++);
    auto& b = addDevice(address++);
    connect(a, b, false);
    // The request crosses Bravo's change on the way.
    a.model->feature<UpdatesFeature>().updateComputer(b.id());
    c.prepare(b, a);
    advance(0.2);
    EXPECT_EQ(status(a, b), UpdateController::label(c.answer));
    EXPECT_EQ(bravo->checks, 0);
  }
}

TEST_F(WorkspaceUpdatesTest, AnUnansweredRequestTimesOut) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  a.model->feature<UpdatesFeature>().updateComputer(b.id());
  advance(UpdatesFeature::kUpdateRequestTimeout - 1, 1.0);
  EXPECT_FALSE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id()));
  advance(2, 1.0);
  EXPECT_EQ(status(a, b), UpdateStatus::noCompletion);
  EXPECT_TRUE(a.model->feature<UpdatesFeature>().canUpdateComputer(b.id()));
  // A late answer to the closed request changes nothing.
  bravo->driver()->checkBegan();
  bravo->driver()->updaterFailed("late", [] {});
  advance(0.2);
  EXPECT_EQ(status(a, b), UpdateStatus::noCompletion);
}

TEST_F(WorkspaceUpdatesTest, ABatchUpdatesThePeerFirstThenThisMachine) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  a.model->feature<UpdatesFeature>().updateAllConnected();
  pump();
  EXPECT_TRUE(a.state().updates.batch.isActive);
  EXPECT_EQ(a.state().updates.batch.pending, std::set<Uuid>{b.id()});
  EXPECT_EQ(alpha->checks, 0) << "this machine waits for the peer";
  a.model->feature<UpdatesFeature>().updateAllConnected();
  advance(0.2);
  EXPECT_EQ(bravo->checks, 1) << "a second batch request changes nothing";

  bravo->driver()->checkBegan();
  bravo->driver()->noUpdateFound(NoUpdateReason::onLatestVersion, [] {});
  advance(0.2);
  EXPECT_TRUE(a.state().updates.batch.localStarted);
  EXPECT_EQ(alpha->checks, 1) << "this machine's own turn";
  a.model->feature<UpdatesFeature>().stopWaitingForUpdates();
  EXPECT_TRUE(a.state().updates.batch.isActive) << "too late to stop waiting";
  alpha->driver()->checkBegan();
  alpha->driver()->noUpdateFound(NoUpdateReason::onLatestVersion, [] {});
  pump();
  EXPECT_FALSE(a.state().updates.batch.isActive);
}

TEST_F(WorkspaceUpdatesTest, ABatchLabelsPeersThatCannotBeAskedAndStartsHereAtOnce) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, true);
  a.model->feature<UpdatesFeature>().updateAllConnected();
  pump();
  EXPECT_EQ(status(a, b), UpdateStatus::updateManually);
  EXPECT_TRUE(a.state().updates.batch.localStarted);
  EXPECT_EQ(alpha->checks, 1);
}

TEST_F(WorkspaceUpdatesTest, StoppingTheWaitClosesThePendingRequests) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  a.model->feature<UpdatesFeature>().updateAllConnected();
  advance(0.2);
  a.model->feature<UpdatesFeature>().stopWaitingForUpdates();
  EXPECT_FALSE(a.state().updates.batch.isActive);
  EXPECT_EQ(status(a, b), UpdateStatus::stoppedWaiting);
  EXPECT_EQ(alpha->checks, 0) << "this machine does not start";
  bravo->driver()->checkBegan();
  bravo->driver()->noUpdateFound(NoUpdateReason::onLatestVersion, [] {});
  advance(0.2);
  EXPECT_EQ(status(a, b), UpdateStatus::stoppedWaiting) << "later states are ignored";
}

// A peer that installed and comes back on a new connection names the build
// it runs now.
TEST_F(WorkspaceUpdatesTest, APeerBackFromInstallingNamesItsBuild) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  a.model->feature<UpdatesFeature>().updateComputer(b.id());
  advance(0.2);
  bravo->driver()->checkBegan();
  bravo->driver()->updateFound({}, [](auto) {});
  bravo->driver()->readyToInstall([](auto) {});
  advance(0.5);
  bravo->driver()->installing();
  advance(0.2);
  ASSERT_EQ(status(a, b), UpdateStatus::installing);

  b.model->setListening(false);
  advance(0.5);
  ASSERT_FALSE(a.state().workspace.connected.contains(b.id()));
  b.model->setListening(true);
  advance(12);  // Alpha's back-off, then the new connection
  ASSERT_TRUE(a.state().workspace.connected.contains(b.id()));
  EXPECT_EQ(status(a, b), UserText(UpdateStatus::connectedBuild, {"140"}));
}

TEST_F(WorkspaceUpdatesTest, ABatchWithoutAReadyFrontEndDoesNothing) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connect(a, b, false);
  alpha->setCanCheck(false);
  pump();
  a.model->feature<UpdatesFeature>().updateAllConnected();
  pump();
  EXPECT_FALSE(a.state().updates.batch.isActive);
  EXPECT_EQ(status(a, b), std::nullopt);
}

}  // namespace
}  // namespace quandrel::testing
