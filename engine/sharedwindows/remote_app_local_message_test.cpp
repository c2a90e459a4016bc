#include "engine/sharedwindows/remote_app_local_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/native_event.h"

namespace quandrel {
namespace {

std::optional<RemoteAppLocalMessage> decodeText(std::string_view text) {
  return RemoteAppLocalMessage::decode(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(RemoteAppLocalMessageTest, AKindAloneEncodesToOneKeyAndNullsReadAsAbsent) {
  auto bare = decodeText(R"({"kind":"focus"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, RemoteAppLocalMessage("focus"));
  auto encoded = bare->encode();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(std::string(encoded->begin(), encoded->end()), R"({"kind":"focus"})");
  EXPECT_EQ(decodeText(R"({"kind":"focus","windowID":null,"text":null,"unknownKey":3})"), bare);
  // A text layout is kept; an unknown kind decodes.
  auto layout = decodeText(R"({"kind":"somethingNew","layout":"us"})");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->layout, "us");
}

TEST(RemoteAppLocalMessageTest, RejectedRecords) {
  const char* rejected[] = {
      R"({})",
      R"({"kind":3})",
      R"({"kind":"focus","windowID":-1})",
      R"({"kind":"focus","windowID":4294967296})",
      R"({"kind":"focus","windowID":1.5})",
      R"({"kind":"resized","resizeSucceeded":1})",
      R"({"kind":"focus","layout":7})",
      R"({"kind":"focus","diagnosticGeneration":"not-a-uuid"})",
      R"({"kind":"presented","geometry":[1,2]})",
      R"({"kind":"resize","size":{"x":0,"y":0,"width":"wide","height":1}})",
      // An input packet needs every one of its keys, each within its field.
      R"({"kind":"input","windowID":5,"input":{"type":10}})",
      R"({"kind":"input","windowID":5,"input":[10]})",
      R"({"kind":"input","windowID":5,"input":{"type":10,"key":65536,"flags":0,"repeatKey":false,"x":0,"y":0,"button":0,"scrollY":0,"scrollX":0,"scrollPointY":0,"scrollPointX":0,"scrollFixedY":0,"scrollFixedX":0,"continuous":false,"scrollPhase":0,"momentumPhase":0,"clickCount":1,"keyboardType":0}})",
      R"({"kind":"input","windowID":5,"input":{"type":1,"key":0,"flags":0,"repeatKey":false,"x":0,"y":0,"button":256,"scrollY":0,"scrollX":0,"scrollPointY":0,"scrollPointX":0,"scrollFixedY":0,"scrollFixedX":0,"continuous":false,"scrollPhase":0,"momentumPhase":0,"clickCount":1,"keyboardType":0}})",
      R"({"kind":"input","windowID":5,"input":{"type":10,"key":0,"flags":0,"repeatKey":"no","x":0,"y":0,"button":0,"scrollY":0,"scrollX":0,"scrollPointY":0,"scrollPointX":0,"scrollFixedY":0,"scrollFixedX":0,"continuous":false,"scrollPhase":0,"momentumPhase":0,"clickCount":1,"keyboardType":0}})",
      R"({"kind":"focused","windowID":"5"})",
      R"(["kind"])",
      R"({"kind":"focus")",
  };
  for (const char* text : rejected) EXPECT_FALSE(decodeText(text)) << text;
}

TEST(RemoteAppLocalMessageTest, EveryFieldSurvivesTheRoundTripAndNonFiniteNumbersDoNotEncode) {
  RemoteAppLocalMessage message("resized");
  message.windowID = 4294967295u;
  message.resizeID = std::numeric_limits<std::uint64_t>::max();
  message.resizeSucceeded = true;
  message.size = DisplayPacket{0, 0, 800, 600};
  message.text = "T\xc3\xa9xt";
  message.syncKeyboardLayout = false;
  message.focusNewWindow = true;
  message.diagnosticGeneration = Uuid::random();
  message.diagnosticUntil = 12.5;
  message.geometry = json::Json{{"stage", "presented"}, {"width", 10}};
  RemoteApplicationWindow window;
  window.id = 7;
  window.bundleID = "org.example.editor";
  window.bounds = DisplayPacket{10, 20, 800, 600};
  message.window = window;
  auto encoded = message.encode();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(RemoteAppLocalMessage::decode(*encoded), message);
  // Lower-case UUIDs are accepted too.
  auto lower = decodeText(R"({"kind":"presented","diagnosticGeneration":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})");
  ASSERT_TRUE(lower);
  EXPECT_TRUE(lower->diagnosticGeneration);

  // The input of a shared window, with its packet whole.
  RemoteAppLocalMessage input(RemoteAppLocalMessage::kInput);
  input.windowID = 5;
  InputPacket packet(platform::NativeEvent::kKeyDown);
  packet.key = 8;
  packet.flags = 0x100008;
  packet.repeatKey = true;
  packet.x = 0.25;
  packet.y = 1;
  input.input = packet;
  const auto inputBytes = input.encode();
  ASSERT_TRUE(inputBytes);
  EXPECT_EQ(RemoteAppLocalMessage::decode(*inputBytes), input);
  InputPacket scroll(platform::NativeEvent::kScrollWheel);
  scroll.scrollFixedY = -0.5;
  scroll.scrollPointY = -5;
  scroll.continuous = true;
  scroll.scrollPhase = 1;
  input.input = scroll;
  EXPECT_EQ(RemoteAppLocalMessage::decode(*input.encode()), input);
  // A packet that cannot be written (a coordinate that is no number) is not
  // sent at all.
  input.input->x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(input.encode());

  RemoteAppLocalMessage infinite("frame");
  infinite.diagnosticUntil = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(infinite.encode());
}

}  // namespace
}  // namespace quandrel
