#include "engine/input/keyboard_layout_monitor.h"

#include <gtest/gtest.h>

#include "engine/input/input_source_shortcuts.h"
#include "platform/fake/fake_hot_key_preferences.h"
#include "platform/fake/fake_input_sources.h"

namespace quandrel {
namespace {

class KeyboardLayoutMonitorTest : public ::testing::Test {
public:
  std::shared_ptr<KeyboardLayoutMonitor> make(bool observe) {
    auto monitor = KeyboardLayoutMonitor::make({
        .mainQueue = main,
        .scheduler = clock,
        .readCurrent = [this] { return current; },
        .sources = observe ? &sources : nullptr,
        .hotKeys = observe ? &hotKeys : nullptr,
    });
    monitor->onChange = [this](const std::string& id) { reported.push_back(id); };
    return monitor;
  }
  void advance(double seconds) {
    clock.advance(seconds);
    main.drain();
  }

  DrainableMainQueue main;
  ManualScheduler clock;
  platform::FakeInputSources sources;
  platform::FakeHotKeyPreferences hotKeys;
  std::optional<std::string> current = "xkb:us";
  std::vector<std::string> reported;
};

TEST_F(KeyboardLayoutMonitorTest, ReportsEachNewValidIdentifierOnceUnlessForced) {
  auto monitor = make(false);
  monitor->refresh(false);
  monitor->refresh(false);
  monitor->refresh(true);
  current = std::nullopt;
  monitor->refresh(true);
  current = "bad\tid";
  monitor->refresh(true);
  current = "xkb:us";
  monitor->refresh(false);
  EXPECT_EQ(reported, (std::vector<std::string>{"xkb:us", "xkb:us"}));
}

TEST_F(KeyboardLayoutMonitorTest, PollsOnlyWhileControlling) {
  auto monitor = make(false);
  monitor->setControlling(true);
  EXPECT_EQ(reported.size(), 1u);
  current = "xkb:de";
  advance(KeyboardLayoutMonitor::kReconciliationInterval);
  EXPECT_EQ(reported.back(), "xkb:de");
  monitor->setControlling(false);
  current = "xkb:fr";
  advance(1);
  EXPECT_EQ(reported.size(), 2u);
  // A second "controlling" forces one more report.
  monitor->setControlling(true);
  monitor->setControlling(true);
  EXPECT_EQ(reported.size(), 4u);
  monitor.reset();
  current = "xkb:it";
  advance(1);
  EXPECT_EQ(reported.size(), 4u);
}

TEST_F(KeyboardLayoutMonitorTest, ObservingHearsTheSystemAndKeepsTheChordsFresh) {
  hotKeys.setSymbolicHotKeys(json::Json{{"60", json::Json::object()}});
  auto monitor = make(true);
  EXPECT_EQ(InputSourceShortcuts::shared().chords().size(), 1u);
  hotKeys.setSymbolicHotKeys(std::nullopt);
  advance(KeyboardLayoutMonitor::kShortcutRefreshInterval);
  EXPECT_EQ(InputSourceShortcuts::shared().chords(), InputSourceShortcuts::defaults());

  sources.setSources({{"xkb:de", "de", true, true}});
  current = "xkb:de";
  sources.setCurrent("xkb:de");
  main.drain();
  EXPECT_EQ(reported, std::vector<std::string>{"xkb:de"});
}

}  // namespace
}  // namespace quandrel
