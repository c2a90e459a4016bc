#include "runtime/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "runtime/bytes.h"

namespace quandrel {
namespace {

TEST(Uuid, TextRoundTripIsUpperCaseAndReadingIgnoresCase) {
  const Uuid::Raw raw{0x12, 0x3E, 0x45, 0x67, 0xE8, 0x9B, 0x12, 0xD3, 0xA4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
  Uuid id(raw);
  EXPECT_EQ(id.toString(), "123E4567-E89B-12D3-A456-426614174000");
  EXPECT_EQ(Uuid::fromString("123e4567-e89b-12d3-a456-426614174000"), id);
  EXPECT_EQ(Uuid::fromString("123E4567-e89B-12d3-A456-426614174000"), id);
  EXPECT_EQ(Uuid::fromString(id.toString()), id);
  EXPECT_EQ(Uuid::fromBytes(raw), id);
  EXPECT_EQ(id.bytes(), raw);

  EXPECT_TRUE(Uuid().isNil());
  EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(id.isNil());
}

TEST(Uuid, RefusesEveryOtherTextForm) {
  for (const char* text : {
           "",
           "123E4567E89B12D3A456426614174000",            // no hyphens
           "{123E4567-E89B-12D3-A456-426614174000}",      // braces
           "123E4567-E89B-12D3-A456-42661417400",         // one digit short
           "123E4567-E89B-12D3-A456-4266141740000",       // one digit long
           "123E4567-E89B-12D3-A456-42661417400G",        // not hexadecimal
           "123E456-7E89B-12D3-A456-426614174000",        // hyphen moved
           "123E4567-E89B-12D3-A456_426614174000",        // wrong separator
           " 123E4567-E89B-12D3-A456-42661417400",        // leading space
           "123E4567-E89B-12D3-A456-42661417400 ",        // trailing space
           "123E4567-E89B-12D3-A456-4266141740-0",        // extra hyphen
           "+23E4567-E89B-12D3-A456-426614174000",        // sign
       }) {
    EXPECT_EQ(Uuid::fromString(text), std::nullopt) << text;
  }
  EXPECT_EQ(Uuid::fromString(std::string_view("123E4567-E89B-12D3-A456-42661417400\0", 36)), std::nullopt);
  EXPECT_EQ(Uuid::fromBytes(Bytes(15)), std::nullopt);
  EXPECT_EQ(Uuid::fromBytes(Bytes(17)), std::nullopt);
}

TEST(Uuid, RandomIsVersionFourWithTheStandardVariant) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid id = Uuid::random();
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(id.toString()[14], '4');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, OrderAndHashFollowTheBytes) {
  auto a = *Uuid::fromString("00000000-0000-0000-0000-000000000001");
  auto b = *Uuid::fromString("00000000-0000-0000-0000-000000000002");
  auto c = *Uuid::fromString("01000000-0000-0000-0000-000000000000");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  std::unordered_set<Uuid> set{a, b, c, *Uuid::fromString("00000000-0000-0000-0000-000000000001")};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(*Uuid::fromString(a.toString())));
}

}  // namespace
}  // namespace quandrel
