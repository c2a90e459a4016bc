#include "engine/input/keyboard_layouts.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_input_sources.h"

namespace quandrel {
namespace {

using platform::InputSource;

class KeyboardLayoutsTest : public ::testing::Test {
public:
  KeyboardLayoutsTest() {
    sources.setSources({
        {"xkb:us", "en", true, true},
        {"xkb:de", "de", true, true},
        {"xkb:at", "de-AT", false, false},
        {"xkb:fr", "fr", false, false},
        {"xkb:ch", "de-CH", true, false},
    });
    sources.setCurrent("xkb:us");
  }
  platform::FakeInputSources sources;
  KeyboardLayouts layouts{sources};
};

TEST_F(KeyboardLayoutsTest, SelectsOnlyEnabledSelectableLayouts) {
  struct Case {
    const char* name;
    std::string requested;
    bool result;
    std::string current;
  };
  const Case cases[] = {
      {"the current one, without switching", "xkb:us", true, "xkb:us"},
      {"not installed, not enabled", "xkb:zz", false, "xkb:us"},
      {"installed but disabled: an enabled layout of its language", "xkb:at", true, "xkb:de"},
      {"a language without an enabled layout", "xkb:fr", false, "xkb:us"},
      {"enabled but not selectable", "xkb:ch", true, "xkb:de"},
      {"invalid identifier", "xkb:us\n", false, "xkb:us"},
  };
  for (const auto& c : cases) {
    sources.setCurrent("xkb:us");
    KeyboardLayouts fresh{sources};
    EXPECT_EQ(fresh.select(c.requested), c.result) << c.name;
    EXPECT_EQ(sources.currentID(), c.current) << c.name;
  }
  const auto selections = sources.selections();
  EXPECT_TRUE(std::none_of(selections.begin(), selections.end(),
                           [](const auto& id) { return id == "xkb:zz" || id == "xkb:ch" || id == "xkb:fr"; }));
}

TEST_F(KeyboardLayoutsTest, FailsWhenTheSystemRefusesListsOrIgnoresTheSwitch) {
  sources.failListing(true);
  EXPECT_FALSE(layouts.select("xkb:de"));
  sources.failListing(false);
  sources.ignoreSelection(true);
  EXPECT_FALSE(layouts.select("xkb:de"));
  sources.ignoreSelection(false);
  sources.refuseSelection(true);
  EXPECT_FALSE(layouts.select("xkb:de"));
}

TEST_F(KeyboardLayoutsTest, CurrentAnswersOnlyValidIdentifiers) {
  EXPECT_EQ(layouts.current(), "xkb:us");
  sources.setCurrent("xkb:\x7F");
  EXPECT_EQ(layouts.current(), std::nullopt);
  sources.setCurrent(std::nullopt);
  EXPECT_EQ(layouts.current(), std::nullopt);
}

TEST_F(KeyboardLayoutsTest, TheMainQueueRouteConsultsTheTicketFirst) {
  DrainableMainQueue main;
  auto owned = std::make_shared<KeyboardLayouts>(sources);
  auto route = KeyboardLayouts::onMainQueue(owned, main);
  std::vector<bool> results;
  route("xkb:de", [] { return false; }, [&](bool applied) { results.push_back(applied); });
  route("xkb:de", [] { return true; }, [&](bool applied) { results.push_back(applied); });
  EXPECT_TRUE(results.empty());
  main.drain();
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_EQ(sources.selections(), std::vector<std::string>{"xkb:de"});

  route("xkb:us", [] { return true; }, [&](bool applied) { results.push_back(applied); });
  owned.reset();
  main.drain();
  EXPECT_EQ(results.back(), false);
}

}  // namespace
}  // namespace quandrel
