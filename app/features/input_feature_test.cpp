#include <gtest/gtest.h>

#include "app/workspace_test_support.h"
#include "platform/native_event.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;
using testing::WorkspaceTest;

class WorkspaceInputTest : public WorkspaceTest {};

std::vector<std::pair<std::uint32_t, std::int64_t>> keys(const std::vector<NativeEvent>& events) {
  std::vector<std::pair<std::uint32_t, std::int64_t>> list;
  for (const auto& event : events) list.emplace_back(event.type, event.integerValue(NativeEventField::keyboardKeycode));
  return list;
}

// A asks B for control, B's receiver grants it, A's captured keys are typed
// on B under the lease, heartbeats keep it alive, and when A stops, B lifts
// the key A still holds.
TEST_F(WorkspaceInputTest, AKeyboardHandOffTypesOnThePeerAndLiftsHeldKeysWhenItEnds) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<HandoffFeature>().startKeyboardControl(b.id());
  advance(0.1);
  ASSERT_TRUE(a.state().pointer.sendingKeys);
  ASSERT_EQ(a.platform.keyboardCapture().heldCount(), 1);

  NativeEvent down(NativeEvent::kKeyDown);
  down.setIntegerValue(NativeEventField::keyboardKeycode, 4);
  a.platform.keyboardCapture().type(down);
  advance(1.5);
  using Keys = std::vector<std::pair<std::uint32_t, std::int64_t>>;
  EXPECT_EQ(keys(b.platform.eventPoster().events()), (Keys{{NativeEvent::kKeyDown, 4}}));
  EXPECT_TRUE(a.state().pointer.sendingKeys) << "acknowledged heartbeats keep the hand-off alive";

  a.model->stopInput();
  advance(0.1);
  EXPECT_EQ(keys(b.platform.eventPoster().events()), (Keys{{NativeEvent::kKeyDown, 4}, {NativeEvent::kKeyUp, 4}}));
  EXPECT_FALSE(a.state().pointer.sendingKeys);
  EXPECT_EQ(a.platform.keyboardCapture().heldCount(), 0);
}

// The controller vanishes without ending the hand-off: the key it holds on
// B is lifted all the same.
TEST_F(WorkspaceInputTest, HeldKeysAreLiftedWhenTheControllerGoesAway) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<HandoffFeature>().startKeyboardControl(b.id());
  advance(0.1);
  NativeEvent down(NativeEvent::kKeyDown);
  down.setIntegerValue(NativeEventField::keyboardKeycode, 7);
  a.platform.keyboardCapture().type(down);
  advance(0.1);
  a.model.reset();
  advance(1.5);
  using Keys = std::vector<std::pair<std::uint32_t, std::int64_t>>;
  EXPECT_EQ(keys(b.platform.eventPoster().events()), (Keys{{NativeEvent::kKeyDown, 7}, {NativeEvent::kKeyUp, 7}}));
}

TEST_F(WorkspaceInputTest, APeerThatMayNotPostEventsDeniesControl) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  b.platform.permissionProbe().setMayPostEvents(false);
  a.model->feature<HandoffFeature>().startKeyboardControl(b.id());
  advance(0.1);
  EXPECT_FALSE(a.state().pointer.sendingKeys);
  EXPECT_EQ(a.state().error, testing::alert(HandoffAlert::receivingDisabled));
  EXPECT_EQ(a.platform.keyboardCapture().grabCount(), 0);
}

}  // namespace
}  // namespace quandrel
