#include "platform/linux/xcb/running_applications_xcb.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/linux/testing/managed_display_test.h"

namespace quandrel::platform {
namespace {

using testing::TestWindowSpec;
using testing::waitUntil;
using Notice = RunningApplications::Notice;

TestWindowSpec spec(std::string instance, std::string windowClass, std::uint32_t pid) {
  TestWindowSpec made;
  made.instance = std::move(instance);
  made.windowClass = std::move(windowClass);
  made.pid = pid;
  return made;
}

class RunningApplicationsXcbTest : public testing::ManagedDisplayTest {
protected:
  void SetUp() override {
    ManagedDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::open(displayName(), "x11-apps-test");
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto made = RunningApplicationsXcb::make(
        connection_,
        [](std::string_view identifier, std::string_view windowClass) -> std::optional<DesktopApplication> {
          if (windowClass == "Editor" || identifier == "org.example.Named")
            return DesktopApplication{"Text Editor", {}};
          return std::nullopt;
        });
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    registry_ = std::move(*made);
  }
  void TearDown() override {
    watch_.reset();
    registry_.reset();
    connection_.reset();
    ManagedDisplayTest::TearDown();
  }

  std::optional<RunningApplication> application(std::string_view identifier) {
    for (auto& app : registry_->applications()) {
      if (app.identifier == identifier) return app;
    }
    return std::nullopt;
  }

  void watch() {
    auto made = registry_->watch([this](Notice notice) {
      std::lock_guard lock(mutex_);
      notices_.push_back(notice);
    });
    ASSERT_TRUE(made.has_value());
    watch_ = std::move(*made);
    // The watch reads what is managed on the pump thread before this runs.
    std::atomic<bool> ready = false;
    ASSERT_TRUE(connection_->post([&ready] { ready = true; }));
    ASSERT_TRUE(waitUntil([&] { return ready.load(); }));
  }
  int count(Notice notice) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(notices_.begin(), notices_.end(), notice));
  }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<RunningApplicationsXcb> registry_;
  std::unique_ptr<RunningApplications::Watch> watch_;
  std::mutex mutex_;
  std::vector<Notice> notices_;
};

TEST_F(RunningApplicationsXcbTest, ApplicationsAreTheWindowsIdentitiesNamedByTheirDesktopEntries) {
  const xcb_window_t editor = openWindow(spec("editor", "Editor", 30001));
  openWindow(spec("editor", "Editor", 30002));
  openWindow(spec("xterm", "XTerm", 30003));
  auto panelSpec = spec("panel", "Panel", 30004);
  panelSpec.type = "DOCK";
  openWindow(panelSpec);
  auto toolSpec = spec("tool", "Tool", 30005);
  toolSpec.skipTaskbar = true;
  openWindow(toolSpec);
  openWindow(spec("ours", "Ours", static_cast<std::uint32_t>(::getpid())));

  const auto apps = registry_->applications();
  ASSERT_GE(apps.size(), 5u);
  EXPECT_EQ(apps[0].identifier, "Editor") << "in the order the windows came";
  const auto named = application("Editor");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Text Editor");
  EXPECT_EQ(named->processes, (std::vector<std::int32_t>{30001, 30002})) << "each window says its own process";
  EXPECT_TRUE(named->regular);
  EXPECT_FALSE(named->hidden);
  EXPECT_EQ(application("XTerm")->name, "xterm") << "without an entry: the instance name";
  EXPECT_FALSE(application("Panel")->regular);
  EXPECT_FALSE(application("Tool")->regular);
  EXPECT_TRUE(application("Ours")->ownProgram);
  EXPECT_FALSE(named->ownProgram);

  minimise(editor);
  const xcb_atom_t hidden = apps_->atom("_NET_WM_STATE_HIDDEN");
  ASSERT_TRUE(settled([&] {
    const auto states = cardinals(editor, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), hidden) != states.end();
  }));
  EXPECT_FALSE(application("Editor")->hidden) << "another of its windows is shown";
}

TEST_F(RunningApplicationsXcbTest, AnApplicationIsHiddenWhenAllItsWindowsAreMinimised) {
  const xcb_window_t window = openWindow(spec("solo", "Solo", 30010));
  minimise(window);
  EXPECT_TRUE(settled([&] { return application("Solo") && application("Solo")->hidden; }));
}

TEST_F(RunningApplicationsXcbTest, NoticesFollowTheClientListTheActiveWindowAndTheManager) {
  const xcb_window_t first = openWindow(spec("editor", "Editor", 30001));
  ASSERT_NO_FATAL_FAILURE(watch());
  const xcb_window_t second = openWindow(spec("editor", "Editor", 30001));
  const xcb_window_t other = openWindow(spec("viewer", "Viewer", 30002));
  EXPECT_TRUE(settled([&] { return count(Notice::launched) == 1; })) << "a second window launches nothing";
  const int activations = count(Notice::activated);
  activate(first);
  EXPECT_TRUE(settled([&] { return count(Notice::activated) > activations; })) << "another window came to the front";
  closeWindow(second);
  closeWindow(other);
  EXPECT_TRUE(settled([&] { return count(Notice::terminated) == 1; }));
  EXPECT_EQ(count(Notice::launched), 1);
  stopWindowManager();
  EXPECT_TRUE(settled([&] { return count(Notice::windowManagerChanged) >= 1; }));
}

TEST(RunningApplicationsXcbIcon, TheIconNearestSixtyFourPointsIsEncoded) {
  std::vector<std::uint32_t> value{2, 2, 0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff};
  std::vector<std::uint32_t> big{64, 64};
  big.resize(2 + 64 * 64, 0xff336699);
  value.insert(value.end(), big.begin(), big.end());
  const auto png = pngOfWindowIcon(value, 65536);
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[0], 0x89);
  // Width 64 in the header (bytes 16..19).
  EXPECT_EQ((*png)[19], 64);
  EXPECT_FALSE(pngOfWindowIcon(value, 10)) << "too large for the limit";
  EXPECT_FALSE(pngOfWindowIcon(std::vector<std::uint32_t>{5, 5, 1, 2}, 65536)) << "cut short";
  EXPECT_FALSE(pngOfWindowIcon({}, 65536));
}

}  // namespace
}  // namespace quandrel::platform
