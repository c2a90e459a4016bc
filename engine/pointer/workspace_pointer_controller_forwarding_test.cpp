#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pointer/workspace_pointer_controller_test_support.h"

namespace quandrel {
namespace {

using testing::WorkspacePointerControllerTest;

using testing::kInput;
using testing::kHeartbeat;
constexpr std::uint64_t kCommandFlag = 0x100000;

InputPacket key(std::uint16_t code, std::uint64_t flags = 0, std::uint32_t type = 10) {
  InputPacket packet(type);
  packet.key = code;
  packet.flags = flags;
  return packet;
}
InputPacket motion(double x, std::uint32_t type = 5) {
  InputPacket packet(type);
  packet.x = x;
  packet.y = 10;
  return packet;
}
InputPacket paste(std::uint64_t extra = 0) { return key(9, kCommandFlag | extra); }

// The x of every motion and the key of every other input sent to the peer.
std::vector<double> trace(const std::vector<WireMessage>& messages) {
  std::vector<double> list;
  for (const auto& message : messages) {
    if (message.input) list.push_back(message.input->type == 10 ? message.input->key : message.input->x);
  }
  return list;
}

class ControllerForwardingTest : public WorkspacePointerControllerTest {};

TEST_F(ControllerForwardingTest, CapturedInputSharesTheRouteNumbersWithHeartbeats) {
  startRoutes();
  capture().packet(a, key(4));
  capture().packet(b, key(5));  // no route to B: dropped
  settle();
  advance(0.2);
  capture().packet(a, key(4, 0, 11));
  settle();
  const auto messages = to(a);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].kind, kInput);
  EXPECT_EQ(messages[1].kind, kHeartbeat);
  EXPECT_EQ(messages[2].kind, kInput);
  // startRoutes used 1 for the first heartbeat.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].sequence, i + 2);
    EXPECT_EQ(messages[i].lease, leaseA);
  }
  EXPECT_EQ(messages[0].input, key(4));
  EXPECT_TRUE(to(b).empty());
}

TEST_F(ControllerForwardingTest, InvalidCapturedInputGivesTheRouteUpWithoutUsingANumber) {
  startRoutes(true);
  const std::size_t updates = capture().updates.size();
  capture().packet(a, key(300));
  settle();
  const auto messages = to(a);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, "controlEnd");
  EXPECT_EQ(messages[0].lease, leaseA);
  EXPECT_EQ(events, std::vector<std::string>{"lost:A"});
  EXPECT_EQ(capture().updates.size(), updates + 1);
  EXPECT_EQ(capture().updates.back().targets.size(), 1u);
  // Later input for A finds no route; B goes on.
  capture().packet(a, key(4));
  advance(0.2);
  EXPECT_EQ(to(a).size(), 1u);
  EXPECT_FALSE(to(b, kHeartbeat).empty());
}

TEST_F(ControllerForwardingTest, KeyboardLayoutRidesOnKeysEntriesAndTheActivePeersHeartbeatsOnly) {
  startRoutes(true);
  controller->keyboardLayout("com.example.keylayout.French", {a, b});
  capture().activate(b);
  settle();
  sent.clear();
  const Uuid token = Uuid::random();
  controller->configureInputDiagnostics({{a, clock.now() + 60}});
  capture().packet(a, key(4));
  capture().packet(a, key(56, 0x20000, 12));
  capture().packet(a, motion(3));
  capture().entryPacket(a, token, motion(4));
  settle();
  advance(0.2);
  const auto messages = to(a);
  ASSERT_EQ(messages.size(), 5u);
  struct Expect {
    std::string_view kind;
    bool layout;
    bool entry;
    bool timing;
  };
  const Expect expected[] = {
      {kInput, true, false, false},      // key down
      {kInput, true, false, false},      // flags changed
      {kInput, false, false, true},      // mouse move: a latency sample
      {kInput, true, true, false},       // entry packet
      {kHeartbeat, false, false, false}, // A does not have the pointer
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].kind, expected[i].kind);
    EXPECT_EQ(messages[i].keyboardLayoutID.has_value(), expected[i].layout);
    EXPECT_EQ(messages[i].entry == token, expected[i].entry);
    EXPECT_EQ(messages[i].inputTiming.value_or(false), expected[i].timing);
  }
  EXPECT_EQ(to(b, kHeartbeat).back().keyboardLayoutID, "com.example.keylayout.French");
}

TEST_F(ControllerForwardingTest, MotionLeavesAtMostEveryFourMillisecondsAndNeverOvertakesOtherInput) {
  startRoutes();
  capture().packet(a, motion(1));  // quiet pointer: leaves at once
  settle();
  EXPECT_EQ(trace(to(a, kInput)), std::vector<double>{1});
  advance(0.001);
  capture().packet(a, motion(2));
  settle();
  advance(0.001);
  capture().packet(a, motion(3));  // replaces 2
  settle();
  advance(0.001);
  EXPECT_EQ(trace(to(a, kInput)), std::vector<double>{1});
  advance(0.002);  // past 4 ms after the first
  EXPECT_EQ(trace(to(a, kInput)), (std::vector<double>{1, 3}));
  // A drag is held for the period; a key flushes it first.
  advance(0.01);
  capture().packet(a, motion(4, 6));
  capture().packet(a, key(7));
  settle();
  EXPECT_EQ(trace(to(a, kInput)), (std::vector<double>{1, 3, 4, 7}));
}

TEST_F(ControllerForwardingTest, APasteWaitsForTheClipboardThenEverythingHeldLeavesInOrder) {
  startRoutes();
  controller->configurePasteSharing({a});
  capture().packet(a, paste());
  capture().packet(a, key(4));
  settle();
  advance(0.4);  // two heartbeats go out meanwhile
  ASSERT_EQ(pasteCompletions.size(), 1u);
  EXPECT_TRUE(to(a, kInput).empty());
  // An entry packet is never held.
  const Uuid token = Uuid::random();
  capture().entryPacket(a, token, motion(8));
  settle();
  ASSERT_EQ(to(a, kInput).size(), 1u);
  EXPECT_EQ(to(a, kInput)[0].entry, token);
  sent.erase(std::remove_if(sent.begin(), sent.end(), [&](const auto& s) { return s.second.entry == token; }),
             sent.end());
  ASSERT_EQ(to(a, kHeartbeat).size(), 2u);
  pasteCompletions[0](true);
  settle();
  const auto inputs = to(a, kInput);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].input, paste());
  EXPECT_EQ(inputs[1].input, key(4));
  EXPECT_GT(inputs[0].sequence, to(a, kHeartbeat).back().sequence);
  EXPECT_EQ(*inputs[1].sequence, *inputs[0].sequence + 1);
}

TEST_F(ControllerForwardingTest, OnlyTheCommandVKeyPressWithoutControlIsHeld) {
  struct Case {
    const char* name;
    InputPacket packet;
    bool held;
  };
  const Case cases[] = {
      {"command", paste(), true},
      {"shift command", paste(0x20000), true},
      {"option command", paste(0x80000), true},
      {"control command", paste(0x40000), false},
      {"plain v", key(9), false},
      {"command v released", key(9, kCommandFlag, 11), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startRoutes();
    controller->configurePasteSharing({a});
    pasteCompletions.clear();
    capture().packet(a, c.packet);
    settle();
    EXPECT_EQ(pasteCompletions.size(), c.held ? 1u : 0u);
    EXPECT_EQ(to(a, kInput).size(), c.held ? 0u : 1u);
    controller->stop(false);
    settle();
  }
}

TEST_F(ControllerForwardingTest, AFailedOrOverfullPasteGivesTheRouteUp) {
  for (bool overfull : {false, true}) {
    SCOPED_TRACE(overfull);
    startRoutes(true);
    controller->configurePasteSharing({a});
    pasteCompletions.clear();
    capture().packet(a, paste());
    // Moves collapse to the newest; keys do not.
    for (int i = 0; i < 10; ++i) capture().packet(a, motion(i));
    if (overfull) {
      for (int i = 0; i < 127; ++i) capture().packet(a, key(4));
    }
    settle();
    if (!overfull) pasteCompletions.at(0)(false);
    settle();
    EXPECT_TRUE(to(a, kInput).empty());
    ASSERT_EQ(to(a, "controlEnd").size(), 1u);
    EXPECT_EQ(to(a, "controlEnd")[0].lease, leaseA);
    EXPECT_EQ(events, std::vector<std::string>{"lost:A"});
    // A late success changes nothing.
    pasteCompletions.at(0)(true);
    settle();
    EXPECT_TRUE(to(a, kInput).empty());
    controller->stop(false);
    settle();
  }
}

TEST_F(ControllerForwardingTest, HeldPasteIsDroppedSilentlyByAnotherRouteAnActivationOrAStop) {
  const std::function<void(ControllerForwardingTest&)> interruptions[] = {
      [](auto& t) { t.capture().packet(t.b, key(4)); },
      [](auto& t) { t.capture().activate(t.b); },
      [](auto& t) { t.controller->stop(false); },
  };
  for (std::size_t i = 0; i < std::size(interruptions); ++i) {
    SCOPED_TRACE(i);
    startRoutes(true);
    controller->configurePasteSharing({a});
    pasteCompletions.clear();
    capture().packet(a, paste());
    settle();
    interruptions[i](*this);
    settle();
    pasteCompletions.at(0)(true);
    settle();
    EXPECT_TRUE(to(a, kInput).empty());
    EXPECT_TRUE(to(a, "controlEnd").empty()) << "no failure action";
    EXPECT_EQ(std::count(events.begin(), events.end(), "lost:A"), 0);
    if (i == 0) {
      EXPECT_EQ(to(b, kInput).size(), 1u);
    }
    controller->stop(false);
    settle();
  }
}

TEST_F(ControllerForwardingTest, WithdrawingPasteSharingFromTheActivePeerFailsTheHeldPaste) {
  startRoutes(true);
  controller->configurePasteSharing({a, b});
  capture().activate(a);
  capture().packet(a, paste());
  settle();
  controller->configurePasteSharing({a});  // A keeps it: nothing happens
  settle();
  EXPECT_TRUE(to(a, "controlEnd").empty());
  controller->configurePasteSharing({b});
  settle();
  EXPECT_EQ(to(a, "controlEnd").size(), 1u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "lost:A"), 1);
  pasteCompletions.at(0)(true);
  settle();
  EXPECT_TRUE(to(a, kInput).empty());
}

}  // namespace
}  // namespace quandrel
