#include "engine/input/keyboard_experiment.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_keyboard_capture.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;

class KeyboardExperimentTest : public ::testing::Test {
public:
  KeyboardExperimentTest() {
    experiment = KeyboardExperiment::make({
        .makeQueue = testing::ManualEngineQueue::factory(queue, clock, idle),
        .mainQueue = main,
        .capture = capture,
        .permissions = permissions,
        .send = [this](const Uuid& to, WireMessage message) { sent.emplace_back(to, std::move(message)); },
    });
    experiment->onStopped = [this] { ++stopped; };
  }
  void settle() {
    while (queue.drain() + main.drain() > 0) {
    }
  }
  void advance(double seconds) {
    clock.advance(seconds);
    settle();
  }
  std::optional<bool> start(const Uuid& peer, const Uuid& id) {
    std::optional<bool> result;
    experiment->start(peer, id, [&result](bool started) { result = started; });
    settle();
    return result;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> list;
    for (const auto& [to, message] : sent) list.push_back(message.kind);
    return list;
  }
  void typeKey(std::uint16_t code) {
    NativeEvent event(NativeEvent::kKeyDown);
    event.setIntegerValue(NativeEventField::keyboardKeycode, code);
    capture.type(event);
    settle();
  }

  DrainableMainQueue queue;
  DrainableMainQueue main;
  ManualScheduler clock{50};
  SerialQueue idle{"test.idle"};
  platform::FakeKeyboardCapture capture;
  platform::FakePermissionProbe permissions;
  std::shared_ptr<KeyboardExperiment> experiment;
  std::vector<std::pair<Uuid, WireMessage>> sent;
  int stopped = 0;
  Uuid peer = Uuid::random();
  Uuid lease = Uuid::random();
};

TEST_F(KeyboardExperimentTest, SendsHeartbeatsAndKeysOnOneNumberingUntilThirtySeconds) {
  ASSERT_EQ(start(peer, lease), true);
  typeKey(4);
  for (int i = 0; i < 152; ++i) {
    experiment->acknowledged(peer, lease);
    advance(KeyboardExperiment::kHeartbeatInterval);
  }
  settle();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].second.kind, "controlHeartbeat");
  EXPECT_EQ(sent[1].second.kind, "controlInput");
  EXPECT_EQ(sent[1].second.input->key, 4);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, peer);
    EXPECT_EQ(sent[i].second.lease, lease);
    EXPECT_EQ(sent[i].second.sequence, i + 1);
  }
  EXPECT_EQ(sent.back().second.kind, "controlEnd");
  EXPECT_FALSE(sent.back().second.sequence);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(capture.heldCount(), 0);
}

TEST_F(KeyboardExperimentTest, EndsWithoutAcknowledgementsOrWhenThePeerTheOwnerOrTheChordEndsIt) {
  const std::function<void(KeyboardExperimentTest&)> endings[] = {
      [](auto& t) {
        t.experiment->acknowledged(t.peer, Uuid::random());  // another lease: ignored
        t.advance(0.8);
      },
      [](auto& t) { t.experiment->disconnected(t.peer); },
      [](auto& t) { t.experiment->stop(); },
      [](auto& t) {
        NativeEvent escape(NativeEvent::kKeyDown);
        escape.setIntegerValue(NativeEventField::keyboardKeycode, NativeKeyCapture::kEscapeKey);
        escape.flags = NativeKeyCapture::kEmergencyModifiers;
        t.capture.type(escape);
      },
  };
  for (std::size_t i = 0; i < std::size(endings); ++i) {
    sent.clear();
    stopped = 0;
    ASSERT_EQ(start(peer, lease), true) << i;
    endings[i](*this);
    settle();
    EXPECT_EQ(kinds().back(), "controlEnd") << i;
    EXPECT_EQ(stopped, 1) << i;
    EXPECT_EQ(capture.heldCount(), 0) << i;
  }
}

TEST_F(KeyboardExperimentTest, OneSessionAtATimeAndAFailedCaptureEndsItsSession) {
  ASSERT_EQ(start(peer, lease), true);
  EXPECT_EQ(start(Uuid::random(), Uuid::random()), false);
  experiment->disconnected(Uuid::random());
  settle();
  EXPECT_EQ(stopped, 0);
  experiment->stop();
  settle();
  experiment->stop();
  settle();
  EXPECT_EQ(stopped, 1);

  sent.clear();
  capture.setKeyState(platform::KeyboardCapture::KeyState{.flags = 0x20000});
  EXPECT_EQ(start(peer, lease), false);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"controlHeartbeat", "controlEnd"}));
  EXPECT_EQ(stopped, 2);
}

}  // namespace
}  // namespace quandrel
