#include "engine/remoteapps/native_app_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake/fake_window_access.h"

namespace quandrel {
namespace {

constexpr std::int32_t kProcess = 77;

platform::AccessWindow managed(std::uint32_t id, std::string application = "org.example.Editor") {
  return platform::AccessWindow{.id = id,
                                .pid = kProcess,
                                .application = std::move(application),
                                .title = "Untitled",
                                .frame = {100, 50, 800, 600},
                                .onScreen = true};
}

RemoteApplicationWindow shared(std::uint32_t id) {
  return RemoteApplicationWindow{id, "org.example.Editor", "Untitled", {100, 50, 800, 600}, 1.0, std::nullopt};
}

class NativeAppWindowsTest : public ::testing::Test {
protected:
  // Raises `window`; the outcome once it is known.
  std::optional<bool> raise(
      std::uint32_t window, std::function<bool()> shouldContinue = [] { return true; }) {
    std::optional<bool> outcome;
    native_.raise(shared(window), std::move(shouldContinue), [&](bool raised) {
      EXPECT_FALSE(outcome) << "the completion runs once";
      outcome = raised;
    });
    clock_.advance(1);
    return outcome;
  }

  std::shared_ptr<platform::FakeWindowAccess> access_ = std::make_shared<platform::FakeWindowAccess>();
  ManualScheduler clock_;
  NativeAppWindows native_{access_, clock_};
};

TEST_F(NativeAppWindowsTest, CurrentReadsTheWindowAgainForItsApplicationOrProcess) {
  auto moved = managed(1);
  moved.frame = {300, 200, 640, 480};
  auto minimised = managed(2);
  minimised.onScreen = false;
  minimised.minimized = true;
  auto broken = managed(3);
  broken.frame.width = std::numeric_limits<double>::infinity();
  access_->setWindows({moved, minimised, broken, managed(4, "org.example.Other")});
  const auto current = native_.current(shared(1), true, std::nullopt);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->bounds, (DisplayPacket{300, 200, 640, 480}));
  EXPECT_EQ(current->title, "Untitled") << "only the bounds are refreshed";
  EXPECT_FALSE(native_.current(shared(2), true, std::nullopt)) << "minimised, not on screen";
  EXPECT_TRUE(native_.current(shared(2), false, std::nullopt)) << "its last bounds without the requirement";
  EXPECT_FALSE(native_.current(shared(3), false, std::nullopt)) << "no longer a valid record";
  EXPECT_FALSE(native_.current(shared(4), false, std::nullopt)) << "another application's";
  EXPECT_FALSE(native_.current(shared(1), false, kProcess + 1)) << "another process's";
  EXPECT_TRUE(native_.current(shared(1), false, kProcess));
  EXPECT_FALSE(native_.current(shared(9), false, std::nullopt)) << "gone";
}

TEST_F(NativeAppWindowsTest, DocumentsAreNormalWindowsAndDialogs) {
  const struct {
    platform::WindowKind kind;
    bool document;
  } cases[] = {{platform::WindowKind::normal, true},
               {platform::WindowKind::dialog, true},
               {platform::WindowKind::utility, false},
               {platform::WindowKind::other, false}};
  for (const auto& c : cases) {
    auto w = managed(1);
    w.kind = c.kind;
    EXPECT_EQ(NativeAppWindows::isDocument(w), c.document) << static_cast<int>(c.kind);
  }
}

TEST_F(NativeAppWindowsTest, VisibleWindowsArePeopleSizedShownAndOpaque) {
  auto narrow = managed(2);
  narrow.frame.width = 159;
  auto low = managed(3);
  low.frame.height = 99;
  auto floating = managed(4);
  floating.layer = 3;
  auto transparent = managed(5);
  transparent.opacity = 0;
  auto hidden = managed(6);
  hidden.onScreen = false;
  access_->setWindows({managed(1), narrow, low, floating, transparent, hidden, managed(7)});
  const auto visible = native_.visibleWindows(kProcess);
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0], (NativeAppWindows::VisibleWindow{1, {100, 50, 800, 600}}));
  EXPECT_EQ(visible[1].id, 7u);
}

TEST_F(NativeAppWindowsTest, TheScaleStaysWithinOneToFour) {
  const struct {
    double reported;
    double scale;
  } cases[] = {{2, 2}, {0.5, 1}, {5, 4}, {std::nan(""), 1}};
  for (const auto& c : cases) {
    access_->setBackingScale(c.reported);
    EXPECT_EQ(native_.backingScale({0, 0, 10, 10}), c.scale) << c.reported;
  }
}

TEST_F(NativeAppWindowsTest, RaisingAFocusedWindowAsksNothing) {
  access_->setWindows({managed(1)});
  access_->setActiveWindow(1);
  EXPECT_EQ(raise(1), true);
  EXPECT_TRUE(access_->activationRequests().empty());
}

TEST_F(NativeAppWindowsTest, ARaiseChecksEveryThirtyMillisecondsAskingAgainUntilTheManagerFollows) {
  access_->setWindows({managed(1), managed(2)});
  access_->setActiveWindow(2);
  access_->honourActivationAfter(3);
  std::optional<bool> outcome;
  native_.raise(
      shared(1), [] { return true; }, [&](bool raised) { outcome = raised; });
  EXPECT_EQ(access_->activationRequests().size(), 1u);
  clock_.advance(0.06);
  EXPECT_FALSE(outcome);
  clock_.advance(0.03);
  EXPECT_EQ(outcome, true) << "the third request (at the second check) was followed; the next check sees it";
  EXPECT_EQ(access_->activationRequests().size(), 3u);
}

TEST_F(NativeAppWindowsTest, ARaiseGivesUpAfterTenChecksOrWhenNoLongerWanted) {
  access_->setWindows({managed(1), managed(2)});
  access_->setActiveWindow(2);
  access_->honourActivationAfter(0);
  const double start = clock_.now();
  std::optional<double> endedAt;
  native_.raise(
      shared(1), [] { return true; },
      [&](bool raised) {
        EXPECT_FALSE(raised);
        endedAt = clock_.now();
      });
  clock_.advance(1);
  ASSERT_TRUE(endedAt);
  EXPECT_NEAR(*endedAt - start, 0.3, 1e-9);
  EXPECT_EQ(access_->activationRequests().size(), 10u);

  int asked = 0;
  EXPECT_EQ(raise(1, [&] { return ++asked < 4; }), false);
  EXPECT_EQ(asked, 4) << "ended at the check after the wish went";
  EXPECT_EQ(raise(9), false) << "a window that is gone";
  EXPECT_EQ(raise(1, [] { return false; }), false);
}

TEST_F(NativeAppWindowsTest, ResizingAsksOnlyForAValidSizeOfTheSameWindow) {
  access_->setWindows({managed(1)});
  const struct {
    DisplayPacket frame;
    bool asked;
  } cases[] = {{{0, 0, 0, 600}, false},         {{0, 0, 4097, 600}, false}, {{0, 0, 800, 99}, false},
               {{-131073, 0, 800, 600}, false}, {{5, 5, 160, 100}, true},   {{5, 5, 4096, 4096}, true}};
  for (const auto& c : cases) {
    const auto before = access_->resizeRequests().size();
    EXPECT_EQ(native_.resize(shared(1), c.frame, kProcess), c.asked) << c.frame.width << "x" << c.frame.height;
    EXPECT_EQ(access_->resizeRequests().size() - before, c.asked ? 1u : 0u);
  }
  EXPECT_EQ(access_->resizeRequests().back(), (platform::FakeWindowAccess::Resize{1, 4096, 4096}));
  EXPECT_FALSE(native_.resize(shared(1), {0, 0, 800, 600}, kProcess + 1));
  EXPECT_FALSE(native_.resize(shared(2), {0, 0, 800, 600}, std::nullopt));
}

TEST_F(NativeAppWindowsTest, FocusAndFrontmostFollowTheActiveWindow) {
  access_->setWindows({managed(1), managed(2), managed(3, "org.example.Other")});
  access_->setActiveWindow(2);
  EXPECT_FALSE(native_.isFocused(shared(1), std::nullopt));
  EXPECT_TRUE(native_.isFrontmost(shared(1)));
  EXPECT_TRUE(native_.isFocused(shared(2), kProcess));
  EXPECT_FALSE(native_.isFocused(shared(2), kProcess + 1));
  EXPECT_FALSE(native_.anotherApplicationActive(shared(1)));
  access_->setActiveWindow(std::nullopt);
  EXPECT_FALSE(native_.anotherApplicationActive(shared(1)));
  access_->setActiveWindow(3);
  EXPECT_FALSE(native_.isFrontmost(shared(1)));
  EXPECT_TRUE(native_.anotherApplicationActive(shared(1)));
  EXPECT_EQ(native_.windowAt(150, 60), 1u);
}

// Window 1 is the shared one; 2 another window of its application, 4 a
// dialog of it, 3 another application's window.
TEST_F(NativeAppWindowsTest, AnInputsTargetIsReadInOneBatchWithTheActiveWindow) {
  auto dialog = managed(4);
  dialog.kind = platform::WindowKind::dialog;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> active;
    bool shared;  // window 1 still managed
    bool frontmost;
    bool holdsKeyboard;
  };
  const Case cases[] = {
      {"the window active", 1, true, true, true},
      {"a dialog of its application active", 4, true, true, true},
      {"another window of its application active", 2, true, true, false},
      {"another application active", 3, true, false, false},
      {"none active", std::nullopt, true, false, false},
      {"an active window no longer managed", 5, true, false, false},
      {"the window gone", 2, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    access_->setWindows({managed(2), managed(3, "org.example.Other"), dialog});
    if (c.shared) access_->putWindow(managed(1));
    access_->setActiveWindow(c.active);
    const int reads = access_->windowReadCount();
    const auto target = native_.inputTarget(shared(1));
    EXPECT_EQ(access_->windowReadCount() - reads, 1);
    EXPECT_EQ(target.current.has_value(), c.shared);
    EXPECT_EQ(target.frontmost, c.frontmost);
    EXPECT_EQ(target.holdsKeyboard, c.holdsKeyboard);
  }
}

}  // namespace
}  // namespace quandrel
