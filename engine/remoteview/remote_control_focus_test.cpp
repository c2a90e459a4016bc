#include "engine/remoteview/remote_control_focus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_focus_anchor.h"

namespace quandrel {
namespace {

using platform::FakeFocusAnchor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr FakeFocusAnchor::Owner kEditor = 11;
constexpr FakeFocusAnchor::Owner kBrowser = 22;

// Lets the test keep the fake after the focus object, which owns its
// anchor, is gone.
class ForwardingAnchor final : public platform::FocusAnchor {
public:
  explicit ForwardingAnchor(std::shared_ptr<FakeFocusAnchor> fake) : fake_(std::move(fake)) {}
  std::optional<Owner> focused() override { return fake_->focused(); }
  bool isOwn(Owner owner) override { return fake_->isOwn(owner); }
  bool acquire() override { return fake_->acquire(); }
  void release() override { fake_->release(); }
  bool restore(Owner owner) override { return fake_->restore(owner); }

private:
  std::shared_ptr<FakeFocusAnchor> fake_;
};

// One control period as a person lives it: what happens before begin(),
// between begin() and end(), and what the desktop looks like afterwards.
struct PeriodCase {
  const char* name;
  std::function<void(FakeFocusAnchor&)> before;
  std::function<void(RemoteControlFocus&, FakeFocusAnchor&)> during;
  int acquires;
  std::vector<FakeFocusAnchor::Owner> restores;
  std::optional<FakeFocusAnchor::Owner> focusAfter;
};

TEST(RemoteControlFocusTest, GivesTheFocusBackOnlyWhenTheAnchorStillHoldsIt) {
  const auto editorFocused = [](FakeFocusAnchor& desktop) {
    desktop.open(kEditor, true);
    desktop.open(kBrowser, false);
  };
  const auto nothing = [](RemoteControlFocus&, FakeFocusAnchor&) {};
  const PeriodCase cases[] = {
      {"the window focused before gets it back", editorFocused, nothing, 1, {kEditor}, kEditor},
      {"begin twice: one acquisition, one restore", editorFocused,
       [](RemoteControlFocus& focus, FakeFocusAnchor&) { focus.begin(); }, 1, {kEditor}, kEditor},
      {"a window the person picked meanwhile keeps the focus", editorFocused,
       [](RemoteControlFocus&, FakeFocusAnchor& desktop) { desktop.focus(kBrowser); }, 1, {}, kBrowser},
      {"the focus gone nowhere meanwhile stays nowhere", editorFocused,
       [](RemoteControlFocus&, FakeFocusAnchor& desktop) { desktop.focus(std::nullopt); }, 1, {}, std::nullopt},
      {"a window that closed meanwhile is asked for and refuses", editorFocused,
       [](RemoteControlFocus&, FakeFocusAnchor& desktop) { desktop.close(kEditor); }, 1, {kEditor}, std::nullopt},
      {"no focus before: nothing to give back",
       [](FakeFocusAnchor& desktop) { desktop.open(kEditor, false); }, nothing, 1, {}, std::nullopt},
      {"the anchor itself focused before: nothing remembered",
       [](FakeFocusAnchor& desktop) { desktop.focus(FakeFocusAnchor::kAnchor); }, nothing, 1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto owned = std::make_unique<FakeFocusAnchor>();
    FakeFocusAnchor& desktop = *owned;
    c.before(desktop);
    RemoteControlFocus focus(std::move(owned));
    focus.begin();
    EXPECT_EQ(desktop.focused(), FakeFocusAnchor::kAnchor) << c.name;
    c.during(focus, desktop);
    focus.end();
    EXPECT_EQ(desktop.acquireCount(), c.acquires) << c.name;
    EXPECT_EQ(desktop.releaseCount(), 1) << c.name;
    EXPECT_FALSE(desktop.anchorShown()) << c.name;
    EXPECT_EQ(desktop.restores(), c.restores) << c.name;
    EXPECT_EQ(desktop.focused(), c.focusAfter) << c.name;
    EXPECT_FALSE(focus.active()) << c.name;
  }
}

TEST(RemoteControlFocusTest, CallsInTheWrongStateDoNothing) {
  auto owned = std::make_unique<FakeFocusAnchor>();
  FakeFocusAnchor& desktop = *owned;
  desktop.open(kEditor, true);
  RemoteControlFocus focus(std::move(owned));
  focus.end();
  EXPECT_EQ(desktop.releaseCount(), 0);
  EXPECT_THAT(desktop.restores(), IsEmpty());

  focus.begin();
  focus.end();
  focus.end();
  EXPECT_EQ(desktop.releaseCount(), 1);
  EXPECT_THAT(desktop.restores(), ElementsAre(kEditor));

  // A second period remembers afresh.
  desktop.open(kBrowser, true);
  focus.begin();
  focus.end();
  EXPECT_THAT(desktop.restores(), ElementsAre(kEditor, kBrowser));
}

TEST(RemoteControlFocusTest, DestructionEndsARunningPeriod) {
  auto desktop = std::make_shared<FakeFocusAnchor>();
  desktop->open(kEditor, true);
  {
    RemoteControlFocus focus(std::make_unique<ForwardingAnchor>(desktop));
    focus.begin();
    EXPECT_TRUE(desktop->anchorShown());
  }
  EXPECT_FALSE(desktop->anchorShown());
  EXPECT_THAT(desktop->restores(), ElementsAre(kEditor));
  EXPECT_EQ(desktop->focused(), kEditor);
}

TEST(RemoteControlFocusTest, WithoutAnAnchorPeriodsTouchNothing) {
  RemoteControlFocus focus(nullptr);
  focus.begin();
  EXPECT_TRUE(focus.active());
  focus.end();
  EXPECT_FALSE(focus.active());
}

TEST(RemoteControlFocusStateTest, EndReadsTheHolderThenHidesThenRestores) {
  std::vector<std::string> calls;
  std::optional<RemoteControlFocusState::Owner> holder = kEditor;
  RemoteControlFocusState state({
      .current = [&] { return holder; },
      .isOwn = [](RemoteControlFocusState::Owner owner) { return owner == FakeFocusAnchor::kAnchor; },
      .acquire = [&] { calls.push_back("acquire"); holder = FakeFocusAnchor::kAnchor; },
      .release = [&] { calls.push_back("release"); },
      .restore = [&](RemoteControlFocusState::Owner owner) { calls.push_back("restore " + std::to_string(owner)); },
  });
  state.begin();
  EXPECT_EQ(state.previous(), kEditor);
  state.end();
  EXPECT_THAT(calls, ElementsAre("acquire", "release", "restore 11"));
  EXPECT_EQ(state.previous(), std::nullopt);
}

}  // namespace
}  // namespace quandrel
