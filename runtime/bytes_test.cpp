#include "runtime/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/uuid.h"

namespace quandrel {
namespace {

TEST(Bytes, AppendsWriteBigEndian) {
  Bytes out;
  appendU8(out, 0xAB);
  appendU16(out, 0x0102);
  appendU32(out, 0x03040506);
  appendU64(out, 0x0708090A0B0C0D0EULL);
  EXPECT_EQ(out, (Bytes{0xAB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));

  Bytes number;
  appendDouble(number, 1.0);
  appendDouble(number, -2.5);
  EXPECT_EQ(number, (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}));

  Bytes id;
  appendUuid(id, *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF"));
  appendBytes(id, bytesOf("!"));
  EXPECT_EQ(id, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                       0xFF, '!'}));
}

TEST(Bytes, AbsoluteReadsCheckTheirReach) {
  const Bytes data{0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  EXPECT_EQ(readU16(data, 0), 0xFFFEu);
  EXPECT_EQ(readU32(data, 1), 0xFE010203u);
  EXPECT_EQ(readU64(data, 1), 0xFE01020304050607ULL);
  EXPECT_EQ(readU16(data, 7), 0x0607u);
  EXPECT_EQ(readU16(data, 8), std::nullopt);
  EXPECT_EQ(readU32(data, 6), std::nullopt);
  EXPECT_EQ(readU64(data, 2), std::nullopt);
  // Offsets past the end, including ones whose sum with the width would wrap.
  EXPECT_EQ(readU16(data, 100), std::nullopt);
  EXPECT_EQ(readU64(data, std::numeric_limits<std::size_t>::max() - 3), std::nullopt);
  EXPECT_EQ(readU16(ByteSpan{}, 0), std::nullopt);
}

TEST(ByteReader, ReadsInSequenceAndRoundTripsTheAppends) {
  Bytes out;
  Uuid id = Uuid::random();
  appendU8(out, 7);
  appendU16(out, 65535);
  appendU32(out, 0xDEADBEEF);
  appendU64(out, std::numeric_limits<std::uint64_t>::max());
  appendDouble(out, -0.0);
  appendDouble(out, std::numeric_limits<double>::infinity());
  appendUuid(out, id);
  appendBytes(out, bytesOf("tail"));

  ByteReader reader(out);
  EXPECT_EQ(reader.u8(), 7);
  EXPECT_EQ(reader.u16(), 65535);
  EXPECT_EQ(reader.u32(), 0xDEADBEEFu);
  EXPECT_EQ(reader.u64(), std::numeric_limits<std::uint64_t>::max());
  auto negativeZero = reader.float64();
  ASSERT_TRUE(negativeZero);
  EXPECT_TRUE(*negativeZero == 0 && std::signbit(*negativeZero));
  EXPECT_EQ(reader.float64(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(reader.uuid(), id);
  auto tail = reader.bytes(4);
  ASSERT_TRUE(tail);
  EXPECT_EQ(textOf(*tail), "tail");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReader, AShortReadGivesNothingAndKeepsThePosition) {
  const Bytes data{1, 2, 3};
  ByteReader reader(data);
  ASSERT_EQ(reader.u8(), 1);
  EXPECT_EQ(reader.u32(), std::nullopt);
  EXPECT_EQ(reader.u64(), std::nullopt);
  EXPECT_EQ(reader.float64(), std::nullopt);
  EXPECT_EQ(reader.uuid(), std::nullopt);
  EXPECT_EQ(reader.bytes(3), std::nullopt);
  EXPECT_EQ(reader.bytes(std::numeric_limits<std::size_t>::max()), std::nullopt);
  EXPECT_EQ(reader.offset(), 1u);
  EXPECT_EQ(reader.u16(), 0x0203);
  EXPECT_EQ(reader.u8(), std::nullopt);
  auto empty = reader.bytes(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(reader.atEnd());
}

TEST(Bytes, TextHelpers) {
  EXPECT_EQ(bytesOf("ab\0c"), (Bytes{'a', 'b'}));
  EXPECT_EQ(bytesOf(std::string_view("ab\0c", 4)), (Bytes{'a', 'b', 0, 'c'}));
  EXPECT_EQ(textOf(Bytes{}), "");
  EXPECT_TRUE(startsWith(bytesOf("QNDL header"), bytesOf("QNDL")));
  EXPECT_TRUE(startsWith(bytesOf("x"), {}));
  EXPECT_TRUE(startsWith({}, {}));
  EXPECT_FALSE(startsWith(bytesOf("QND"), bytesOf("QNDL")));
  EXPECT_FALSE(startsWith(bytesOf("QNDx"), bytesOf("QNDL")));
}

}  // namespace
}  // namespace quandrel
