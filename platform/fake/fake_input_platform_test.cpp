#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

NativeEvent keyDown(std::uint16_t key) {
  NativeEvent event(NativeEvent::kKeyDown);
  event.setIntegerValue(NativeEventField::keyboardKeycode, key);
  return event;
}

TEST(NativeEvent, FieldsReadAsIntegersAndDoublesAndStartAtZero) {
  NativeEvent event(NativeEvent::kScrollWheel);
  EXPECT_EQ(event.integerValue(NativeEventField::scrollPhase), 0);
  event.setDoubleValue(NativeEventField::scrollFixedDeltaAxis1, -2.75);
  EXPECT_EQ(event.doubleValue(NativeEventField::scrollFixedDeltaAxis1), -2.75);
  EXPECT_EQ(event.integerValue(NativeEventField::scrollFixedDeltaAxis1), -2) << "truncated toward zero";
  event.setDoubleValue(NativeEventField::mouseDeltaX, 1e300);
  EXPECT_EQ(event.integerValue(NativeEventField::mouseDeltaX), std::numeric_limits<std::int64_t>::max());
  event.setDoubleValue(NativeEventField::mouseDeltaY, std::nan(""));
  EXPECT_EQ(event.integerValue(NativeEventField::mouseDeltaY), 0);

  event.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kInjectedTag);
  EXPECT_EQ(event.integerValue(NativeEventField::sourceUserData), NativeEvent::kInjectedTag) << "all 64 bits kept";
  EXPECT_TRUE(event.isTagged());
  event.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kLocalTag);
  EXPECT_TRUE(event.isTagged());
  event.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kLocalTag + 1);
  EXPECT_FALSE(event.isTagged());
}

TEST(NativeEvent, TagsSpellTheProgramsEightLetters) {
  auto spell = [](std::int64_t tag) {
    std::string text;
    for (int shift = 56; shift >= 0; shift -= 8) text += static_cast<char>((tag >> shift) & 0xFF);
    return text;
  };
  EXPECT_EQ(spell(NativeEvent::kInjectedTag), "QUANDREL");
  EXPECT_EQ(spell(NativeEvent::kLocalTag), "QUANDLOC");
}

TEST(FakeInputPlatform, PostedPointerEventsMoveTheCursorUnlessItIsPinned) {
  FakePlatform platform;
  auto poster = std::move(*platform.createEventPoster());
  auto cursor = std::move(*platform.createCursorControl());
  NativeEvent move(NativeEvent::kMouseMoved);
  move.location = {40, 50};
  EXPECT_TRUE(poster->post(move, EventTap::hid));
  EXPECT_EQ(cursor->location(), (NativePoint{40, 50}));
  EXPECT_TRUE(poster->post(keyDown(VirtualKey::kA), EventTap::session));
  EXPECT_EQ(cursor->location(), (NativePoint{40, 50})) << "key events carry no position";

  platform.cursorControl().pin(NativePoint{0, 0});
  move.location = {70, 80};
  poster->post(move, EventTap::hid);
  EXPECT_EQ(cursor->location(), (NativePoint{0, 0}));
  platform.cursorControl().setReadable(false);
  EXPECT_FALSE(cursor->location());

  platform.eventPoster().refuse(true);
  EXPECT_FALSE(poster->post(move, EventTap::hid));
  ASSERT_EQ(platform.eventPoster().posted().size(), 3u);
  EXPECT_EQ(platform.eventPoster().posted()[1].tap, EventTap::session);
}

TEST(FakeInputPlatform, InputSourceChangesArriveOnTheWatchersQueueUntilTheWatchGoes) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto sources = std::move(*platform.createInputSources(queue));
  platform.inputSources().setSources({{"xkb:us", "en", true, true},
                                      {"xkb:de(nodeadkeys)", "de", true, true},
                                      {"xkb:fr", "fr", false, false}});
  int changes = 0;
  auto watch = sources->watchCurrent([&] {
    EXPECT_TRUE(queue.isCurrent());
    ++changes;
  });
  ASSERT_TRUE(watch);

  EXPECT_TRUE(sources->select("xkb:de(nodeadkeys)"));
  EXPECT_EQ(changes, 0) << "never inline";
  queue.drain();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(sources->currentID(), "xkb:de(nodeadkeys)");
  EXPECT_FALSE(sources->select("xkb:fr")) << "not enabled";
  EXPECT_EQ(sources->enabledKeyboardSources()->size(), 2u);
  EXPECT_EQ(sources->installedSource("xkb:fr")->language, "fr");

  platform.inputSources().setCurrent("xkb:us");
  watch->reset();
  queue.drain();
  EXPECT_EQ(changes, 1) << "a change posted before the watch went stays silent";
}

TEST(FakeInputPlatform, AKeyboardGrabReportsOnItsQueueAndFallsSilentWhenReleased) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto capture = std::move(*platform.createKeyboardCapture(queue));
  std::vector<std::string> seen;
  auto grab = capture->grab({
      .started = [&](KeyboardCapture::GrabOutcome outcome) {
        seen.push_back(outcome == KeyboardCapture::GrabOutcome::grabbed ? "grabbed" : "refused");
      },
      .key = [&](const NativeEvent& event) {
        seen.push_back("key " + std::to_string(event.integerValue(NativeEventField::keyboardKeycode)));
      },
      .lost = [&] { seen.push_back("lost"); },
  });
  ASSERT_TRUE(grab);
  EXPECT_EQ(platform.keyboardCapture().type(keyDown(VirtualKey::kQ)), 1);
  EXPECT_TRUE(seen.empty());
  queue.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"grabbed", "key 12"}));

  platform.keyboardCapture().type(keyDown(VirtualKey::kW));
  grab->reset();
  queue.drain();
  EXPECT_EQ(seen.size(), 2u) << "nothing after the release";
  EXPECT_EQ(platform.keyboardCapture().heldCount(), 0);

  platform.keyboardCapture().setSecureInput(true);
  std::optional<KeyboardCapture::GrabOutcome> outcome;
  auto refused = capture->grab({.started = [&](auto result) { outcome = result; }});
  queue.drain();
  EXPECT_EQ(outcome, KeyboardCapture::GrabOutcome::secureInput);
  EXPECT_EQ(platform.keyboardCapture().type(keyDown(VirtualKey::kE)), 0);
}

}  // namespace
}  // namespace quandrel::platform
