#include "engine/input/input_source_shortcuts.h"

#include <gtest/gtest.h>

#include "engine/wire/records/native_input_codec.h"
#include "platform/fake/fake_hot_key_preferences.h"

namespace quandrel {
namespace {

using Chord = InputSourceShortcuts::Chord;
using json::Json;

constexpr Chord kControlSpace{49, 0x40000};
constexpr Chord kControlOptionSpace{49, 0xC0000};

Json entry(Json enabled, Json type, Json parameters) {
  return Json{{"enabled", std::move(enabled)}, {"value", Json{{"type", std::move(type)}, {"parameters", std::move(parameters)}}}};
}

TEST(InputSourceShortcuts, DecodesTheSymbolicHotKeyTable) {
  const Json good = entry(1, "standard", Json::array({32, 50, 0x100000}));
  struct Case {
    const char* name;
    std::optional<Json> table;
    std::vector<Chord> expected;
  };
  const Case cases[] = {
      {"no table", std::nullopt, {kControlSpace, kControlOptionSpace}},
      {"empty table", Json::object(), {kControlSpace, kControlOptionSpace}},
      {"60 set, 61 missing", Json{{"60", good}}, {{50, 0x100000}, kControlOptionSpace}},
      {"60 disabled", Json{{"60", entry(0, "standard", Json::array({32, 50, 0}))}}, {kControlOptionSpace}},
      {"60 empty", Json{{"60", Json::object()}}, {kControlOptionSpace}},
      {"60 not an object", Json{{"60", 5}}, {kControlSpace, kControlOptionSpace}},
      {"type not standard", Json{{"60", entry(1, "other", Json::array({32, 50, 0}))}}, {kControlOptionSpace}},
      {"two parameters", Json{{"60", entry(1, "standard", Json::array({32, 50}))}}, {kControlOptionSpace}},
      {"four parameters", Json{{"60", entry(1, "standard", Json::array({32, 50, 0, 0}))}}, {kControlOptionSpace}},
      {"key 128", Json{{"60", entry(1, "standard", Json::array({32, 128, 0}))}}, {kControlOptionSpace}},
      {"key negative", Json{{"60", entry(1, "standard", Json::array({32, -1, 0}))}}, {kControlOptionSpace}},
      {"modifiers negative", Json{{"60", entry(1, "standard", Json::array({32, 49, -1}))}}, {kControlOptionSpace}},
      {"parameter not a number", Json{{"60", entry(1, "standard", Json::array({32, "49", 0}))}},
       {kControlOptionSpace}},
      {"caps lock and other bits masked", Json{{"61", entry(1, "standard", Json::array({32, 49, 0x1C0001}))}},
       {kControlSpace, {49, 0x1C0000 & 0x9E0000}}},
      {"both disabled", Json{{"60", entry(0, "standard", Json::array({32, 49, 0}))}, {"61", Json::object()}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(InputSourceShortcuts::decode(c.table), c.expected) << c.name;
}

TEST(InputSourceShortcuts, RefreshReplacesTheListFromThePreferences) {
  InputSourceShortcuts shortcuts;
  platform::FakeHotKeyPreferences preferences;
  preferences.setSymbolicHotKeys(Json{{"60", entry(0, "standard", Json::array({32, 49, 0}))}});
  shortcuts.refresh(preferences);
  EXPECT_EQ(shortcuts.chords(), std::vector<Chord>{kControlOptionSpace});
  preferences.setSymbolicHotKeys(Json::array());
  shortcuts.refresh(preferences);
  EXPECT_EQ(shortcuts.chords(), InputSourceShortcuts::defaults());
}

InputPacket key(std::uint32_t type, std::uint16_t code, std::uint64_t flags) {
  InputPacket packet(type);
  packet.key = code;
  packet.flags = flags;
  return packet;
}

TEST(SharedAppLanguageShortcut, KeepsAChordLocalAndLetsItsModifierReleaseThroughToBoth) {
  SharedAppLanguageShortcut router([] { return InputSourceShortcuts::defaults(); });
  const auto down = NativeInputCodec::kKeyDown, up = NativeInputCodec::kKeyUp,
             flags = NativeInputCodec::kFlagsChanged;
  // Caps lock is ignored on both sides.
  EXPECT_TRUE(router.keepLocal(key(down, 49, 0x40000 | 0x10000 | 0x1), true));
  // Repeats stay local whatever the modifiers do meanwhile.
  EXPECT_TRUE(router.keepLocal(key(down, 49, 0), true));
  EXPECT_TRUE(router.keepLocal(key(up, 49, 0x40000), true));
  EXPECT_FALSE(router.keepLocal(key(up, 49, 0x40000), true));

  const auto release = key(flags, 59, 0);
  EXPECT_FALSE(router.keepLocal(release, true));
  EXPECT_TRUE(router.passModifierRelease(release));
  EXPECT_FALSE(router.routing().localModifiers);
  EXPECT_FALSE(router.passModifierRelease(release));
}

TEST(SharedAppLanguageShortcut, DisabledSendsChordsButAKeptKeyUpStaysLocal) {
  SharedAppLanguageShortcut router([] { return InputSourceShortcuts::defaults(); });
  EXPECT_FALSE(router.keepLocal(key(NativeInputCodec::kKeyDown, 49, 0x40000), false));
  EXPECT_FALSE(router.routing().localModifiers);
  EXPECT_TRUE(router.keepLocal(key(NativeInputCodec::kKeyDown, 49, 0xC0000), true));
  EXPECT_TRUE(router.keepLocal(key(NativeInputCodec::kKeyUp, 49, 0), false));
  EXPECT_FALSE(router.keepLocal(key(NativeInputCodec::kKeyDown, 49, 0x40000), false));
  // A modifier change while the chord's modifiers are still held also goes local.
  EXPECT_TRUE(router.passModifierRelease(key(NativeInputCodec::kFlagsChanged, 58, 0x40000)));
  EXPECT_TRUE(router.routing().localModifiers);
  EXPECT_FALSE(router.passModifierRelease(key(NativeInputCodec::kKeyDown, 0, 0)));
}

}  // namespace
}  // namespace quandrel
