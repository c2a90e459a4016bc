#include <gtest/gtest.h>

#include "app/update_controller.h"
#include "platform/fake/fake_updater.h"

namespace quandrel {
namespace {

using platform::FakeUpdater;
using platform::UpdateAnswer;
using UpdateState = WorkspaceUpdateState;

class UpdateControllerTest : public ::testing::Test {
public:
  void make(std::unique_ptr<FakeUpdater> updater = std::make_unique<FakeUpdater>()) {
    fake = updater.get();
    controller = UpdateController::make(std::move(updater), main, clock, "2.1");
    controller->readinessChanged = [this] { ++readiness; };
    main.drain();
  }
  void makeInert() {
    fake = nullptr;
    controller = UpdateController::make(nullptr, main, clock, "");
    main.drain();
  }
  // Starts a requested install whose states land in `states`.
  void install() {
    controller->installRequestedUpdate([this] { return authorized; }, [this](UpdateState s) { states.push_back(s); });
  }
  platform::UpdateDriver& driver() { return *fake->driver(); }
  std::function<void(UpdateAnswer)> recordAnswer() {
    return [this](UpdateAnswer answer) { answers.push_back(answer); };
  }

  DrainableMainQueue main;
  ManualScheduler clock{50};
  FakeUpdater* fake = nullptr;
  std::shared_ptr<UpdateController> controller;
  bool authorized = true;
  int readiness = 0;
  std::vector<UpdateState> states;
  std::vector<UpdateAnswer> answers;
};

TEST_F(UpdateControllerTest, WithoutAnUpdaterEverythingIsInert) {
  makeInert();
  EXPECT_FALSE(controller->canCheck());
  EXPECT_FALSE(controller->hasUpdater());
  EXPECT_EQ(controller->version(), "\u2014");
  controller->checkForUpdates();
  controller->setAutomatic(true);
  EXPECT_FALSE(controller->automatic());
  install();
  install();
  main.drain();
  EXPECT_EQ(states, (std::vector<UpdateState>{UpdateState::failed, UpdateState::failed}));
  EXPECT_EQ(controller->status(), std::nullopt) << "a failure without updater leaves the status alone";
}

TEST_F(UpdateControllerTest, ARequestedInstallRunsWithoutWindowsToTheEnd) {
  make();
  ASSERT_TRUE(controller->canCheck());
  install();
  EXPECT_FALSE(controller->canCheck()) << "busy while the requested install runs";
  EXPECT_EQ(fake->checks, 1);
  driver().checkBegan();
  driver().updateFound({}, recordAnswer());
  driver().downloadBegan();
  driver().readyToInstall(recordAnswer());
  EXPECT_EQ(answers, std::vector<UpdateAnswer>{UpdateAnswer::install}) << "the ready answer waits";
  clock.advance(UpdateController::kInstallAnswerDelay);
  main.drain();
  driver().installing();
  EXPECT_EQ(answers, (std::vector<UpdateAnswer>{UpdateAnswer::install, UpdateAnswer::install}));
  EXPECT_EQ(states, (std::vector<UpdateState>{UpdateState::checking, UpdateState::downloading, UpdateState::downloading, UpdateState::installing,
                                        UpdateState::installing}));
  EXPECT_EQ(controller->status(), UpdateController::label(UpdateState::installing));
  EXPECT_TRUE(fake->standard.events.empty()) << "no update window";
}

TEST_F(UpdateControllerTest, OutcomesOfARequestedCycle) {
  using Event = std::function<void(platform::UpdateDriver&, UpdateControllerTest&)>;
  struct Case {
    const char* name;
    bool authorized;
    Event event;
    UpdateState state;
    std::optional<UpdateAnswer> answer;
  };
  const Case cases[] = {
      {"information only", true,
       [](auto& d, auto& t) { d.updateFound({.informationOnly = true}, t.recordAnswer()); }, UpdateState::approvalRequired,
       UpdateAnswer::dismiss},
      {"major upgrade", true, [](auto& d, auto& t) { d.updateFound({.majorUpgrade = true}, t.recordAnswer()); },
       UpdateState::approvalRequired, UpdateAnswer::dismiss},
      {"found, not authorised", false, [](auto& d, auto& t) { d.updateFound({}, t.recordAnswer()); }, UpdateState::denied,
       UpdateAnswer::dismiss},
      {"ready, not authorised", false, [](auto& d, auto& t) { d.readyToInstall(t.recordAnswer()); }, UpdateState::denied,
       UpdateAnswer::dismiss},
      {"on the latest version", true,
       [](auto& d, auto&) { d.noUpdateFound(platform::NoUpdateReason::onLatestVersion, [] {}); }, UpdateState::current,
       std::nullopt},
      {"newer than the latest", true,
       [](auto& d, auto&) { d.noUpdateFound(platform::NoUpdateReason::onNewerThanLatest, [] {}); }, UpdateState::current,
       std::nullopt},
      {"no update for another reason", true,
       [](auto& d, auto&) { d.noUpdateFound(platform::NoUpdateReason::other, [] {}); }, UpdateState::failed, std::nullopt},
      {"no update without a reason", true, [](auto& d, auto&) { d.noUpdateFound(std::nullopt, [] {}); },
       UpdateState::failed, std::nullopt},
      {"updater failed", true, [](auto& d, auto&) { d.updaterFailed("feed unreachable", [] {}); }, UpdateState::failed,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    states.clear();
    answers.clear();
    authorized = c.authorized;
    install();
    driver().checkBegan();
    c.event(driver(), *this);
    EXPECT_EQ(states, (std::vector<UpdateState>{UpdateState::checking, c.state}));
    if (c.answer) {
      EXPECT_EQ(answers, std::vector<UpdateAnswer>{*c.answer});
    }
    EXPECT_TRUE(fake->standard.events.empty());
  }
}

TEST_F(UpdateControllerTest, AuthorisationWithdrawnBeforeTheDelayedAnswerDismissesSilently) {
  make();
  install();
  driver().checkBegan();
  driver().readyToInstall(recordAnswer());
  authorized = false;
  clock.advance(UpdateController::kInstallAnswerDelay);
  main.drain();
  EXPECT_EQ(answers, std::vector<UpdateAnswer>{UpdateAnswer::dismiss}) << "never skips the version";
  EXPECT_EQ(states, (std::vector<UpdateState>{UpdateState::checking, UpdateState::installing}));
}

TEST_F(UpdateControllerTest, ADelayedAnswerAfterTheControllerWentDismisses) {
  make();
  install();
  driver().checkBegan();
  driver().readyToInstall(recordAnswer());
  controller.reset();
  clock.advance(UpdateController::kInstallAnswerDelay);
  main.drain();
  EXPECT_EQ(answers, std::vector<UpdateAnswer>{UpdateAnswer::dismiss});
}

TEST_F(UpdateControllerTest, ASecondRequestIsBusyUntilTheCycleEnds) {
  make();
  install();
  std::vector<UpdateState> second;
  controller->installRequestedUpdate([] { return true; }, [&](UpdateState s) { second.push_back(s); });
  EXPECT_EQ(second, std::vector<UpdateState>{UpdateState::busy});
  EXPECT_EQ(controller->status(), UpdateStatus::busy);
  EXPECT_EQ(fake->checks, 1) << "no second check";
  const int before = readiness;
  driver().checkBegan();
  driver().noUpdateFound(platform::NoUpdateReason::onLatestVersion, [] {});
  driver().cycleEnded();
  main.drain();
  EXPECT_TRUE(controller->canCheck());
  EXPECT_EQ(readiness, before + 1) << "readiness is announced once the updater can check again";
  EXPECT_EQ(controller->status(), UpdateController::label(UpdateState::current));
}

TEST_F(UpdateControllerTest, AnUpdaterThatCannotCheckAnswersBusy) {
  make();
  fake->setCanCheck(false);
  main.drain();
  EXPECT_FALSE(controller->canCheck());
  install();
  EXPECT_EQ(states, std::vector<UpdateState>{UpdateState::busy});
  controller->checkForUpdates();
  EXPECT_EQ(fake->checks, 0);
}

TEST_F(UpdateControllerTest, AnOrdinaryCheckUsesTheUpdatersOwnWindows) {
  make();
  controller->checkForUpdates();
  EXPECT_EQ(fake->checks, 1);
  driver().checkBegan();
  driver().updateFound({}, recordAnswer());
  driver().readyToInstall(recordAnswer());
  driver().cycleEnded();
  EXPECT_EQ(fake->standard.events,
            (std::vector<std::string>{"checkBegan", "updateFound", "readyToInstall", "cycleEnded"}));
  EXPECT_TRUE(answers.empty()) << "the standard driver answers";
  EXPECT_TRUE(states.empty());
}

TEST_F(UpdateControllerTest, StartFailureAndTheAutomaticSetting) {
  auto updater = std::make_unique<FakeUpdater>();
  updater->startError = "no feed";
  make(std::move(updater));
  EXPECT_EQ(controller->status(), UserText(UpdateStatus::startFailed, {"no feed"}));
  controller->setAutomatic(true);
  main.drain();
  EXPECT_TRUE(controller->automatic()) << "follows the updater's setting";
}

}  // namespace
}  // namespace quandrel
