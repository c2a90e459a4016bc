#include "engine/wire/input_packet_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quandrel {
namespace {

std::string writtenText(const InputPacket& packet) {
  Bytes out;
  JsonTextWriter writer(out);
  InputPacketText::write(writer, packet);
  return std::string(textOf(out));
}

std::optional<InputPacket> readText(std::string_view text) {
  try {
    JsonTextReader reader(text);
    InputPacket packet = InputPacketText::read(reader);
    reader.finish();
    return packet;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<InputPacket> readThroughRecord(std::string_view text) {
  try {
    return InputPacket::fromJson(json::parse(text));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::vector<InputPacket> packets() {
  InputPacket move(5);
  move.x = 12.5;
  move.y = -3;
  move.pointerDeltaX = 0.25;
  move.pointerDeltaY = -7;
  InputPacket key(10);
  key.key = 65535;
  key.flags = std::numeric_limits<std::uint64_t>::max();
  key.repeatKey = true;
  key.keyboardType = std::numeric_limits<std::int32_t>::min();
  InputPacket scroll(22);
  scroll.scrollY = std::numeric_limits<std::int32_t>::max();
  scroll.scrollX = std::numeric_limits<std::int32_t>::min();
  scroll.scrollPointY = -1;
  scroll.scrollPointX = 1;
  scroll.scrollFixedY = 1e-7;
  scroll.scrollFixedX = -1e21;
  scroll.continuous = true;
  scroll.scrollPhase = std::numeric_limits<std::uint32_t>::max();
  scroll.momentumPhase = 3;
  InputPacket button(25);
  button.button = 255;
  button.clickCount = -2;
  InputPacket onlyOneDelta(5);
  onlyOneDelta.pointerDeltaY = 1;
  return {InputPacket(), move, key, scroll, button, onlyOneDelta};
}

// The direct form must be the record's own JSON form, both ways.
TEST(InputPacketTextTest, WritesAndReadsTheRecordsOwnForm) {
  for (const InputPacket& packet : packets()) {
    const std::string text = writtenText(packet);
    EXPECT_EQ(json::parse(text), packet.toJson()) << text;
    EXPECT_EQ(readText(text), packet) << text;
    EXPECT_EQ(readText(json::serialize(packet.toJson())), packet);
  }
}

TEST(InputPacketTextTest, AcceptsAndRefusesWhatTheRecordDoes) {
  const std::string full = json::serialize(InputPacket(5).toJson());
  auto with = [&](std::string_view member) {
    std::string text = full;
    text.insert(text.size() - 1, std::string(",").append(member));
    return text;
  };
  auto without = [&](std::string_view key) {
    json::Json object = InputPacket(5).toJson();
    object.erase(std::string(key));
    return json::serialize(object);
  };
  const std::string cases[] = {
      full,
      with(R"("extra":[1,{"x":null}])"),
      with(R"("pointerDeltaX":null)"),
      with(R"("pointerDeltaX":1,"pointerDeltaX":null)"),
      with(R"("type":6)"),
      with(R"("type":null)"),
      with(R"("type":-1)"),
      with(R"("type":4294967296)"),
      with(R"("key":65536)"),
      with(R"("button":256)"),
      with(R"("button":1.0)"),
      with(R"("button":1.5)"),
      with(R"("scrollY":2147483648)"),
      with(R"("scrollY":-2147483649)"),
      with(R"("flags":18446744073709551615)"),
      with(R"("flags":-1)"),
      with(R"("repeatKey":0)"),
      with(R"("x":"1")"),
      with(R"("x":1e999)"),
      with(R"("pointerDeltaY":true)"),
      without("type"),
      without("keyboardType"),
      without("continuous"),
      "[]",
      "{}",
      "null",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(readText(text), readThroughRecord(text)) << text;
  }
}

}  // namespace
}  // namespace quandrel
