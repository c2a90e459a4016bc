#include "engine/wire/records/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

constexpr std::uint64_t kShift = DesktopShortcut::kShift;
constexpr std::uint64_t kControl = DesktopShortcut::kControl;
constexpr std::uint64_t kOption = DesktopShortcut::kOption;
constexpr std::uint64_t kCommand = DesktopShortcut::kCommand;

TEST(DesktopShortcut, JsonRoundTripWithoutValidation) {
  const DesktopShortcut s{200, 0x100000, "\t"};
  EXPECT_EQ(json::decode<DesktopShortcut>(s.toJson()), s);
  EXPECT_THROW(json::decodeText<DesktopShortcut>(R"({"key":70000,"flags":1,"label":"A"})"), json::DecodeError);
  EXPECT_THROW(json::decodeText<DesktopShortcut>(R"({"key":1,"label":"A"})"), json::DecodeError);
}

TEST(DesktopShortcut, Validity) {
  struct Case {
    const char* what;
    DesktopShortcut shortcut;
    bool valid;
  };
  const Case cases[] = {
      {"control option K", {40, kControl | kOption, "K"}, true},
      {"largest key", {127, kCommand, "X"}, true},
      {"key past the range", {128, kCommand, "X"}, false},
      {"first modifier key", {54, kCommand, "X"}, false},
      {"last modifier key", {63, kCommand, "X"}, false},
      {"key after the modifiers", {64, kCommand, "X"}, true},
      {"no modifier", {40, 0, "K"}, false},
      {"shift alone", {40, kShift, "K"}, false},
      {"shift with command", {40, kShift | kCommand, "K"}, true},
      {"caps lock bit", {40, kCommand | 0x10000, "K"}, false},
      {"function bit", {40, kCommand | 0x800000, "K"}, false},
      {"emergency chord", {53, kControl | kOption | kCommand, "Esc"}, false},
      {"emergency chord with shift", {53, kControl | kOption | kCommand | kShift, "Esc"}, false},
      {"escape with control and option", {53, kControl | kOption, "Esc"}, true},
      {"empty label", {40, kCommand, ""}, false},
      {"label of 32 characters", {40, kCommand, repeated("a", 32)}, true},
      {"label of 33 characters", {40, kCommand, repeated("a", 33)}, false},
      {"32 emoji (more than 32 bytes)", {40, kCommand, repeated("\xF0\x9F\x98\x80", 32)}, true},
      {"combining mark counts with its base", {40, kCommand, repeated("e\xCC\x81", 32)}, true},
      {"tab", {40, kCommand, "K\t"}, false},
      {"newline", {40, kCommand, "K\n"}, false},
      {"zero-width joiner", {40, kCommand, "K\xE2\x80\x8D"}, false},
      {"ill-formed UTF-8", {40, kCommand, "K\xFF"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shortcut.isValid(), c.valid) << c.what;
}

TEST(DesktopShortcut, SameChordIgnoresTheLabel) {
  EXPECT_TRUE((DesktopShortcut{40, kCommand, "K"}).sameChord({40, kCommand, "k"}));
  EXPECT_FALSE((DesktopShortcut{40, kCommand, "K"}).sameChord({40, kCommand | kShift, "K"}));
  EXPECT_FALSE((DesktopShortcut{40, kCommand, "K"}).sameChord({41, kCommand, "K"}));
}

TEST(DesktopShortcut, DisplayNameNamesThisPlatformsKeysInAFixedOrder) {
  const struct {
    std::uint64_t flags;
    const char* name;
  } cases[] = {
      {kControl | kOption, "Super+Alt+K"},
      {kShift | kCommand, "Shift+Ctrl+K"},
      {kControl | kOption | kShift | kCommand, "Super+Alt+Shift+Ctrl+K"},
      {0, "K"},
  };
  for (const auto& c : cases) EXPECT_EQ((DesktopShortcut{40, c.flags, "K"}).displayName(), c.name);
}

}  // namespace
}  // namespace quandrel
