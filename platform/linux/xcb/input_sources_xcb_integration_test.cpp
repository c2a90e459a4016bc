#include "platform/linux/xcb/input_sources_xcb.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/xcb_xkb.h"

// Keyboard layouts as XKB groups, configured, switched and watched by another
// program on the same display.

namespace quandrel::platform {
namespace {

using testing::ChildProcess;
using testing::waitUntil;
using testing::XClient;

class InputSourcesXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    serverOptions = {"-noreset"};
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_.emplace(displayName());
    ASSERT_TRUE(other_->ok());
    std::free(xcb_xkb_use_extension_reply(other_->get(), xcb_xkb_use_extension(other_->get(), 1, 0), nullptr));
    configure({"-layout", "us,de", "-variant", ",nodeadkeys"});
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto sources = InputSourcesXcb::make(connection_);
    ASSERT_TRUE(sources.has_value()) << sources.error().reason;
    sources_ = std::move(*sources);
  }
  void TearDown() override {
    sources_.reset();
    connection_.reset();
    other_.reset();
    XDisplayTest::TearDown();
  }

  // Configures the display's layouts as a person's session does.
  void configure(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"setxkbmap", "-display", displayName()});
    ChildProcess setxkbmap(arguments, std::filesystem::temp_directory_path() / "quandrel-setxkbmap.log");
    ASSERT_TRUE(waitUntil([&] { return !setxkbmap.running(); }));
  }

  // Another program locks `group`, as a layout switcher does.
  void lockGroupElsewhere(std::uint8_t group) {
    xcb_xkb_latch_lock_state(other_->get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    other_->sync();
  }
  std::uint8_t groupSeenElsewhere() {
    auto* state = xcb_xkb_get_state_reply(other_->get(), xcb_xkb_get_state(other_->get(), XCB_XKB_ID_USE_CORE_KBD),
                                          nullptr);
    const std::uint8_t group = state == nullptr ? 255 : state->lockedGroup;
    std::free(state);
    return group;
  }

  std::optional<XClient> other_;
  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<InputSourcesXcb> sources_;
};

TEST_F(InputSourcesXcbTest, ConfiguredGroupsAreTheEnabledSourcesWithTwoLetterLanguages) {
  const std::vector<InputSource> expected = {{"xkb:us", "en", true, true}, {"xkb:de(nodeadkeys)", "de", true, true}};
  EXPECT_EQ(sources_->enabledKeyboardSources(), expected);
  EXPECT_EQ(sources_->currentID(), "xkb:us");
  EXPECT_EQ(sources_->installedSource("xkb:de(nodeadkeys)"), expected[1]);
  // Known to the registry but not configured: installed, not enabled.
  EXPECT_EQ(sources_->installedSource("xkb:fr"), (InputSource{"xkb:fr", "fr", false, false}));
  for (const char* id : {"xkb:nosuch", "xkb:de(", "", "de", "xkb:us;reboot"}) {
    EXPECT_FALSE(sources_->installedSource(id).has_value()) << id;
  }

  configure({"-layout", "fr,us"});
  EXPECT_EQ(sources_->enabledKeyboardSources(),
            (std::vector<InputSource>{{"xkb:fr", "fr", true, true}, {"xkb:us", "en", true, true}}));
  EXPECT_EQ(sources_->currentID(), "xkb:fr");
}

TEST_F(InputSourcesXcbTest, SwitchesByOthersAreWatchedAndSelectionsAreSeenByOthers) {
  std::atomic<int> changes{0};
  auto watch = sources_->watchCurrent([&] { ++changes; });
  ASSERT_TRUE(watch) << watch.error().reason;

  lockGroupElsewhere(1);
  ASSERT_TRUE(waitUntil([&] { return changes.load() == 1; }));
  EXPECT_EQ(sources_->currentID(), "xkb:de(nodeadkeys)");

  EXPECT_TRUE(sources_->select("xkb:us"));
  EXPECT_EQ(groupSeenElsewhere(), 0);
  ASSERT_TRUE(waitUntil([&] { return changes.load() == 2; }));

  // Only enabled groups are selected; nothing changes otherwise.
  for (const char* id : {"xkb:fr", "xkb:de", "xkb:us(", "", "xkb:de(nodeadkeys) "}) {
    EXPECT_FALSE(sources_->select(id)) << id;
  }
  EXPECT_EQ(groupSeenElsewhere(), 0);

  // A new configuration whose first group differs is a change too.
  configure({"-layout", "fr"});
  ASSERT_TRUE(waitUntil([&] { return changes.load() == 3; }));
  EXPECT_EQ(sources_->currentID(), "xkb:fr");

  // After the watch, nothing more arrives.
  watch->reset();
  lockGroupElsewhere(0);
  configure({"-layout", "us,de"});
  lockGroupElsewhere(1);
  other_->sync();
  EXPECT_EQ(sources_->currentID(), "xkb:de");
  EXPECT_EQ(changes.load(), 3);
}

TEST_F(InputSourcesXcbTest, AMissingDisplayAnswersNothingAndTheWatchResumesWhenItReturns) {
  std::atomic<int> changes{0};
  auto watch = sources_->watchCurrent([&] { ++changes; });
  ASSERT_TRUE(watch);
  lockGroupElsewhere(1);
  ASSERT_TRUE(waitUntil([&] { return changes.load() == 1; }));
  other_.reset();

  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_FALSE(sources_->currentID().has_value());
  EXPECT_FALSE(sources_->enabledKeyboardSources().has_value());
  EXPECT_FALSE(sources_->select("xkb:us"));

  // The new server starts with its default layout alone: the current source
  // changed while the display was away.
  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(waitUntil([&] { return changes.load() == 2; }));
  EXPECT_EQ(sources_->currentID(), "xkb:us");
}

}  // namespace
}  // namespace quandrel::platform
