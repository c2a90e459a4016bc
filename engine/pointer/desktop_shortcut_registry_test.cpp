#include "engine/pointer/desktop_shortcut_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/pointer/pointer_test_support.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using platform::FakePlatform;
using platform::PlatformError;

constexpr std::uint64_t kControl = DesktopShortcut::kControl;
constexpr std::uint64_t kOption = DesktopShortcut::kOption;
constexpr std::uint64_t kCommand = DesktopShortcut::kCommand;

using testing::kPeerA;
using testing::kPeerB;

const DesktopShortcut kChordK{40, kControl | kOption, "K"};
const DesktopShortcut kChordJ{38, kControl | kOption, "J"};

class DesktopShortcutRegistryTest : public ::testing::Test {
protected:
  DesktopShortcutRegistryTest() {
    registry_.onPressed = [this](const Uuid& peer) { pressed_.push_back(peer); };
  }

  platform::FakeHotKeys& keys() { return platform_.hotKeys(); }
  int pressAndDrain(const DesktopShortcut& chord) {
    const int seen = keys().press(chord.key, chord.flags);
    main_.drain();
    return seen;
  }
  void releaseAndDrain(const DesktopShortcut& chord) {
    keys().release(chord.key, chord.flags);
    main_.drain();
  }
  std::vector<InputSourceShortcuts::Chord> chords() const { return registry_.chords(); }

  DrainableMainQueue main_;
  FakePlatform platform_;
  int factoryCalls_ = 0;
  DesktopShortcutRegistry registry_{[this] {
                                      ++factoryCalls_;
                                      return platform_.createHotKeys(main_);
                                    },
                                    &platform_.hotKeyPreferences()};
  std::vector<Uuid> pressed_;
};

TEST_F(DesktopShortcutRegistryTest, RegistersReportsAndPublishesAChord) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  EXPECT_EQ(chords(), (std::vector<InputSourceShortcuts::Chord>{{40, kControl | kOption}}));
  EXPECT_EQ(pressAndDrain(kChordK), 1);
  EXPECT_EQ(pressed_, std::vector<Uuid>{kPeerA});
}

TEST_F(DesktopShortcutRegistryTest, HeldChordReportsOncePerPress) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  pressAndDrain(kChordK);
  pressAndDrain(kChordK);  // automatic repeats
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_.size(), 1u);
  releaseAndDrain(kChordK);
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_.size(), 2u);
}

// Presses the capture saw while the hot keys could not count as the hot
// key's own: once per press, and a hot key press during it is the same one.
TEST_F(DesktopShortcutRegistryTest, PressesSeenElsewhereCountLikeTheHotKeysOwn) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  ASSERT_TRUE(registry_.set(kChordJ, kPeerB));
  const InputSourceShortcuts::Chord k{kChordK.key, kChordK.flags};
  registry_.heldElsewhere(k, true);
  registry_.heldElsewhere(k, true);
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_, std::vector<Uuid>{kPeerA});
  registry_.heldElsewhere(k, false);
  registry_.heldElsewhere({kChordJ.key, kChordJ.flags}, true);
  registry_.heldElsewhere({kChordK.key, kCommand}, true);  // no peer's chord
  EXPECT_EQ(pressed_, (std::vector<Uuid>{kPeerA, kPeerB}));
}

TEST_F(DesktopShortcutRegistryTest, RefusesWithoutChangingAnything) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  keys().takeByOtherApplication(kChordJ.key, kChordJ.flags);
  platform_.hotKeyPreferences().setSymbolicHotKeys(json::Json::parse(
      R"({"64": {"enabled": 1, "value": {"parameters": [32, 49, 1048576]}},
          "65": {"enabled": 0, "value": {"parameters": [32, 50, 1048576]}},
          "66": {"enabled": true, "value": {"parameters": [32, "51", 1048576]}}})"));
  const struct {
    const char* what;
    DesktopShortcut shortcut;
    Uuid peer;
  } refused[] = {
      {"invalid", {53, kControl | kOption | kCommand, "Esc"}, kPeerB},
      {"held by another peer", {40, kControl | kOption, "other label"}, kPeerB},
      {"an enabled system shortcut", {49, kCommand, "Space"}, kPeerB},
      {"held by another application", kChordJ, kPeerA},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(registry_.set(c.shortcut, c.peer)) << c.what;
    EXPECT_EQ(registry_.shortcut(kPeerA), kChordK) << c.what;
    EXPECT_FALSE(registry_.shortcut(kPeerB)) << c.what;
    EXPECT_EQ(chords().size(), 1u) << c.what;
  }
  // The refusals left the earlier shortcut working.
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_, std::vector<Uuid>{kPeerA});
  // A disabled system shortcut, or an entry that is not a number, blocks nothing.
  EXPECT_TRUE(registry_.set({50, kCommand, "2"}, kPeerB));
  EXPECT_TRUE(registry_.set({51, kCommand, "3"}, kPeerB));
}

TEST_F(DesktopShortcutRegistryTest, SameChordAgainKeepsTheLabelAndRegistersNothing) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  const int requests = keys().requestCount();
  EXPECT_TRUE(registry_.set({40, kControl | kOption, "other"}, kPeerA));
  EXPECT_EQ(registry_.shortcut(kPeerA)->label, "K");
  EXPECT_EQ(keys().requestCount(), requests);
}

TEST_F(DesktopShortcutRegistryTest, ReplacingAChordGivesTheOldOneBack) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  ASSERT_TRUE(registry_.set(kChordJ, kPeerA));
  EXPECT_EQ(keys().registered(), (std::vector<platform::FakeHotKeys::Chord>{{38, kControl | kOption}}));
  EXPECT_EQ(pressAndDrain(kChordK), 0);
  // The old chord is free for another peer now.
  EXPECT_TRUE(registry_.set(kChordK, kPeerB));
}

TEST_F(DesktopShortcutRegistryTest, RemoveAllSilencesEveryChordAndKeepsTheService) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  ASSERT_TRUE(registry_.set(kChordJ, kPeerB));
  keys().press(kChordK.key, kChordK.flags);  // posted, not yet delivered
  registry_.removeAll();
  main_.drain();
  EXPECT_TRUE(chords().empty());
  EXPECT_TRUE(keys().registered().empty());
  EXPECT_EQ(pressAndDrain(kChordK), 0);
  EXPECT_TRUE(pressed_.empty());
  EXPECT_TRUE(registry_.set(kChordK, kPeerA));
  EXPECT_EQ(factoryCalls_, 1);
}

TEST_F(DesktopShortcutRegistryTest, RemovingAHeldChordForgetsItsPress) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  pressAndDrain(kChordK);
  registry_.remove(kPeerA);
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_.size(), 2u);
}

TEST_F(DesktopShortcutRegistryTest, UnavailableServiceRefusesAndIsAskedAgain) {
  platform_.failCreation(FakePlatform::Service::hotKeys, PlatformError::unavailable("no display"));
  EXPECT_FALSE(registry_.set(kChordK, kPeerA));
  EXPECT_TRUE(chords().empty());
  platform_.failCreation(FakePlatform::Service::hotKeys, std::nullopt);
  EXPECT_TRUE(registry_.set(kChordK, kPeerA));
  EXPECT_EQ(factoryCalls_, 2);
}

TEST_F(DesktopShortcutRegistryTest, PressHandlerMayChangeTheBindings) {
  ASSERT_TRUE(registry_.set(kChordK, kPeerA));
  registry_.onPressed = [this](const Uuid& peer) {
    pressed_.push_back(peer);
    registry_.remove(peer);
  };
  pressAndDrain(kChordK);
  EXPECT_EQ(pressed_, std::vector<Uuid>{kPeerA});
  EXPECT_FALSE(registry_.shortcut(kPeerA));
}

}  // namespace
}  // namespace quandrel
