#include "runtime/base64.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(Base64, MatchesTheStandardVectorsBothWays) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
  }
}

TEST(Base64, UsesTheStandardAlphabetForEveryByte) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  std::string encoded = base64Encode(all);
  EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");
  EXPECT_EQ(base64Decode(encoded), all);
  EXPECT_EQ(base64Decode("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
}

TEST(Base64, RefusesAnythingButStrictPaddedText) {
  for (const char* text : {
           "Zg",          // missing padding
           "Zg=",         // short padding
           "Zm9vY",       // length not a multiple of four
           "Zm9v\n",      // line break
           "Zm9v Yg==",   // inner space
           " Zm9vYg==",   // leading space
           "Zm9vYg==\r\n",
           "Zm9-",        // URL-safe alphabet
           "Zm9_",
           "Zm9*",
           "Zg==Zm9v",    // padding before the end
           "Z===",        // too much padding
           "====",
           "Zm=v",        // padding then data
           "=m9v",
           "Zm9vYg=\x80",
       }) {
    EXPECT_EQ(base64Decode(text), std::nullopt) << text;
  }
  EXPECT_EQ(base64Decode(std::string_view("Zm9\0", 4)), std::nullopt);
}

}  // namespace
}  // namespace quandrel
