#include <gtest/gtest.h>

#include <optional>

#include "engine/video/h264_packet.h"
#include "engine/video/hevc_packet.h"
#include "engine/video/testing/video_test_support.h"

namespace quandrel {
namespace {

using testing::packetError;

constexpr auto kMalformed = H264PacketError::Kind::malformed;

TEST(H264PacketTest, WritesAndReadsBackTheDocumentedLayout) {
  const H264Packet key{true, {0x67, 1, 2}, {0x68}, {0, 0, 0, 1, 0x65}};
  const Bytes bytes = key.encoded();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 13), (Bytes{'Q', 'D', 'H', '1', 1, 0, 3, 0, 1, 0, 0, 0, 5}));
  EXPECT_EQ(bytes.size(), 13u + 3 + 1 + 5);
  EXPECT_EQ(H264Packet::decode(bytes), key);
  const H264Packet delta{false, {}, {}, {9}};
  EXPECT_EQ(H264Packet::decode(delta.encoded()), delta);
}

TEST(H264PacketTest, RefusesPacketsThatBreakTheRules) {
  const Bytes good = H264Packet{true, {1}, {2}, {3, 4}}.encoded();
  auto edited = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes longer = good;
  longer.push_back(0);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"12 bytes", Bytes(good.begin(), good.begin() + 12)},
      {"wrong magic", edited(3, '2')},
      {"key-frame byte 2", edited(4, 2)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"one byte more", longer},
      {"key frame with empty pps", [] {
         Bytes b = {'Q', 'D', 'H', '1', 1, 0, 1, 0, 0, 0, 0, 0, 1, 7, 8};
         return b;
       }()},
      {"delta frame with an sps", [] {
         Bytes b = {'Q', 'D', 'H', '1', 0, 0, 1, 0, 0, 0, 0, 0, 1, 7, 8};
         return b;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packetError([&] { H264Packet::decode(c.bytes); }), kMalformed) << c.name;
  }
  Bytes zeroSample = {'Q', 'D', 'H', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(packetError([&] { H264Packet::decode(zeroSample); }), kMalformed);
}

TEST(H264PacketTest, WriterRefusesOutOfRangeFields) {
  const struct {
    const char* name;
    H264Packet packet;
    bool written;
  } cases[] = {
      {"empty sample", {false, {}, {}, {}}, false},
      {"key frame with empty pps", {true, {1}, {}, {1}}, false},
      {"delta frame with an sps", {false, {1}, {}, {1}}, false},
      {"sps of 65536 bytes", {true, Bytes(65536, 1), {1}, {1}}, false},
      {"sample of 8000001 bytes", {false, {}, {}, Bytes(8000001, 1)}, false},
      {"sample of 8000000 bytes", {false, {}, {}, Bytes(8000000, 1)}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packetError([&] { c.packet.encoded(); }), c.written ? std::nullopt : std::optional(kMalformed)) << c.name;
  }
}

TEST(HEVCPacketTest, RoundTripsAndTheSmallestPacketIs16Bytes) {
  const HEVCPacket key{true, {{0x40}, {0x42, 1}, {0x44, 2, 3}}, {0, 0, 0, 1, 0x26}};
  const Bytes bytes = key.encoded();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 15),
            (Bytes{'Q', 'D', 'E', '1', 1, 0, 1, 0, 2, 0, 3, 0, 0, 0, 5}));
  EXPECT_EQ(HEVCPacket::decode(bytes), key);
  const HEVCPacket smallest{false, {}, {7}};
  EXPECT_EQ(smallest.encoded().size(), 16u);
  EXPECT_EQ(HEVCPacket::decode(smallest.encoded()), smallest);
}

TEST(HEVCPacketTest, WriterAndReaderRefuseBrokenPackets) {
  const struct {
    const char* name;
    HEVCPacket packet;
    bool written;
  } writes[] = {
      {"key frame with two sets", {true, {{1}, {2}}, {1}}, false},
      {"delta frame with a set", {false, {{1}}, {1}}, false},
      {"sample of 7999968 bytes", {false, {}, Bytes(7999968, 1)}, true},
      {"sample of 7999969 bytes", {false, {}, Bytes(7999969, 1)}, false},
      {"13 bytes too long", {true, {Bytes(10, 1), Bytes(10, 2), Bytes(10, 3)}, Bytes(7999968, 1)}, false},
  };
  for (const auto& c : writes) {
    EXPECT_EQ(packetError([&] { c.packet.encoded(); }), c.written ? std::nullopt : std::optional(kMalformed)) << c.name;
  }
  Bytes deltaWithLength = HEVCPacket{false, {}, {1, 2}}.encoded();
  deltaWithLength[6] = 1;  // length 0 = 1, and the sample shrinks by one to keep the total
  deltaWithLength[14] = 1;
  EXPECT_EQ(packetError([&] { HEVCPacket::decode(deltaWithLength); }), kMalformed);
  // A well-formed delta packet of 8000001 bytes.
  const std::uint32_t sample = 8000001 - 15;
  Bytes oversized = {'Q', 'D', 'E', '1', 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(sample >> 24),
               static_cast<std::uint8_t>(sample >> 16), static_cast<std::uint8_t>(sample >> 8),
               static_cast<std::uint8_t>(sample)};
  oversized.resize(8000001, 1);
  EXPECT_EQ(packetError([&] { HEVCPacket::decode(oversized); }), kMalformed);
  oversized.pop_back();
  oversized[14] -= 1;
  EXPECT_EQ(packetError([&] { HEVCPacket::decode(oversized); }), std::nullopt);
}

}  // namespace
}  // namespace quandrel
