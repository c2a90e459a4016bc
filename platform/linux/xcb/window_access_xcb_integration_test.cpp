#include "platform/linux/xcb/window_access_xcb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/testing/managed_display_test.h"

namespace quandrel::platform {
namespace {

using testing::TestWindowSpec;
using testing::waitUntil;

class WindowAccessXcbTest : public testing::ManagedDisplayTest {
protected:
  void SetUp() override {
    ManagedDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::open(displayName(), "x11-windows-test");
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto access = WindowAccessXcb::make(connection_);
    ASSERT_TRUE(access.has_value()) << access.error().reason;
    access_ = std::move(*access);
  }
  void TearDown() override {
    access_.reset();
    connection_.reset();
    ManagedDisplayTest::TearDown();
  }

  std::optional<AccessWindow> find(xcb_window_t id) {
    for (auto& w : access_->windows(std::nullopt)) {
      if (w.id == id) return w;
    }
    return std::nullopt;
  }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<WindowAccessXcb> access_;
};

TEST_F(WindowAccessXcbTest, ListsManagedWindowsWithWhatTheySayOfThemselves) {
  ASSERT_TRUE(access_->windowManagerPresent());
  TestWindowSpec editor;
  editor.title = "Caf\xC3\xA9 \xFF";  // ill-formed at the end
  const xcb_window_t first = openWindow(editor);
  TestWindowSpec legacy;
  legacy.title.reset();
  legacy.legacyTitle = "Gr\xFC\xDF";  // Latin-1
  legacy.gtkApplicationId = "org.example.Legacy";
  legacy.type = "UTILITY";
  legacy.pid = 20002;
  const xcb_window_t second = openWindow(legacy);
  TestWindowSpec dialog;
  dialog.transientFor = first;
  dialog.title.reset();
  const xcb_window_t third = openWindow(dialog);

  const auto a = find(first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pid, 20001);
  EXPECT_EQ(a->application, "Editor");
  EXPECT_EQ(a->title, "Caf\xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(a->kind, WindowKind::normal);
  EXPECT_EQ(a->layer, 0);
  EXPECT_TRUE(a->onScreen);
  EXPECT_EQ(a->frame.width, 640);
  EXPECT_EQ(a->frame.height, 480);
  EXPECT_EQ(a->own, OwnWindow::none);
  const auto b = find(second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->application, "org.example.Legacy") << "the GTK application id comes first";
  EXPECT_EQ(b->title, "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(b->kind, WindowKind::utility);
  const auto c = find(third);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, WindowKind::dialog) << "transient without a type";
  EXPECT_EQ(c->title, std::nullopt);

  const auto only = access_->windows(20002);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].id, second);
}

TEST_F(WindowAccessXcbTest, ActivationAndResizingGoThroughTheManager) {
  const xcb_window_t first = openWindow({});
  TestWindowSpec other;
  other.x = 400;
  const xcb_window_t second = openWindow(other);
  ASSERT_TRUE(access_->requestActivation(first));
  EXPECT_TRUE(settled([&] { return access_->activeWindow() == first; }));
  // The manager restacks on its own time, after it made the window active.
  EXPECT_TRUE(settled([&] { return access_->windows(std::nullopt).front().id == first; })) << "raised to the front";

  const auto before = access_->window(second);
  ASSERT_TRUE(before);
  ASSERT_TRUE(access_->requestResize(second, 500, 300));
  EXPECT_TRUE(settled([&] {
    const auto now = access_->window(second);
    return now && now->frame.width == 500 && now->frame.height == 300;
  }));
  EXPECT_EQ(access_->window(second)->frame.x, before->frame.x) << "the position is kept";
  EXPECT_FALSE(access_->requestResize(second, 0, 300));
}

TEST_F(WindowAccessXcbTest, MinimisedClosedAndMarkedWindows) {
  const xcb_window_t window = openWindow({});
  const auto frame = access_->window(window)->frame;
  EXPECT_EQ(access_->windowAt(frame.x + 10, frame.y + 10), window) << frame.x << "," << frame.y;
  minimise(window);
  EXPECT_TRUE(settled([&] {
    const auto read = access_->window(window);
    return read && read->minimized && !read->onScreen;
  }));
  EXPECT_EQ(access_->windowAt(frame.x + 10, frame.y + 10), std::nullopt);
  ASSERT_TRUE(access_->markOwn(window, OwnWindow::viewer));
  EXPECT_EQ(access_->window(window)->own, OwnWindow::viewer);
  closeWindow(window);
  EXPECT_EQ(access_->window(window), std::nullopt);
  EXPECT_FALSE(find(window));
}

// The watch reports what a listing would show differently, and nothing on
// a still desktop (nor for a property no listing reads).
TEST_F(WindowAccessXcbTest, TheWatchReportsChangesOfTheWindowsAndNothingElse) {
  const xcb_window_t window = openWindow({});
  std::atomic<int> reports{0};
  auto watch = access_->watchWindows([&] { ++reports; });
  ASSERT_TRUE(watch.has_value()) << watch.error().reason;
  const auto quiet = [&] {
    const int before = reports.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return reports.load() == before;
  };
  EXPECT_TRUE(waitUntil([&] { return quiet(); }, std::chrono::seconds(5))) << "the first reports settle";
  EXPECT_TRUE(quiet()) << "nothing happens, nothing is reported";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  TestWindowSpec other;
  other.x = 400;
  const Case cases[] = {
      {"retitled", [&] { setString(window, "_NET_WM_NAME", apps_->atom("UTF8_STRING"), "Renamed"); }},
      {"resized", [&] { ASSERT_TRUE(access_->requestResize(window, 500, 300)); }},
      {"another window opened", [&] { openWindow(other); }},
      {"minimised", [&] { minimise(window); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = reports.load();
    c.change();
    apps_->sync();
    EXPECT_TRUE(waitUntil([&] { return reports.load() > before; }, std::chrono::seconds(5)));
    EXPECT_TRUE(waitUntil([&] { return quiet(); }, std::chrono::seconds(5)));
  }
  const int before = reports.load();
  setString(window, "_NET_WM_USER_TIME_UNREAD", XCB_ATOM_STRING, "x");
  apps_->sync();
  EXPECT_TRUE(quiet());
  EXPECT_EQ(reports.load(), before) << "a property no listing reads";
  watch->reset();
  const int ended = reports.load();
  closeWindow(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reports.load(), ended) << "an ended watch reports nothing";
}

// Points are pixels scaled by the desktop's dots per inch over 96.
TEST_F(WindowAccessXcbTest, TheScaleFollowsTheDesktopsResolution) {
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
  setString(apps_->root(), "RESOURCE_MANAGER", XCB_ATOM_STRING, resources);
  apps_->sync();
  EXPECT_EQ(access_->backingScale({0, 0, 640, 480}), 2);
}

TEST_F(WindowAccessXcbTest, WithoutAWindowManagerNothingIsManaged) {
  openWindow({});
  stopWindowManager();
  EXPECT_FALSE(access_->windowManagerPresent());
  startWindowManager();
  EXPECT_TRUE(settled([&] { return access_->windowManagerPresent(); }));
}

}  // namespace
}  // namespace quandrel::platform
