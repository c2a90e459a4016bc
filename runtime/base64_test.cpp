#include "runtime/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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


TEST(Base64, RoundTripsEveryLengthWithItsPadding) {
  // Lengths across several whole groups, ending with 0, 1 and 2 spare bytes.
  for (std::size_t size = 0; size <= 40; ++size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xF7 - i * 37);
    const std::string encoded = base64Encode(data);
    ASSERT_EQ(encoded.size(), base64EncodedSize(size));
    const std::size_t padding = size % 3 == 0 ? 0 : 3 - size % 3;
    EXPECT_EQ(encoded.find('='), padding == 0 ? std::string::npos : encoded.size() - padding) << encoded;
    EXPECT_EQ(base64Decode(encoded), data) << encoded;
  }
}

TEST(Base64, EncodingInPiecesOfWholeGroupsGivesTheSameText) {
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  std::string pieces(base64EncodedSize(data.size()), '\0');
  char* end = base64EncodeTo(ByteSpan(data).first(48), pieces.data());
  end = base64EncodeTo(ByteSpan(data).subspan(48), end);
  EXPECT_EQ(end, pieces.data() + pieces.size());
  EXPECT_EQ(pieces, base64Encode(data));
}

// The rules, one character at a time: a model to hold the decoder to.
std::optional<Bytes> modelDecode(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  // Up to two "=" at the very end; everything before them from the alphabet.
  std::size_t data = text.size();
  if (text.ends_with("==")) {
    data -= 2;
  } else if (text.ends_with("=")) {
    data -= 1;
  }
  Bytes out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < data; ++i) {
    const auto at = alphabet.find(text[i]);
    if (at == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(at);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

TEST(Base64, DecodesAndRefusesExactlyAsTheRulesSay) {
  // Every group of four from a small set that holds letters, both symbols,
  // padding and bytes outside the alphabet: alone, as the first and as the
  // last of two groups, and cut to three.
  const std::string_view symbols("AQw/+=-\0\x80", 9);
  std::vector<std::string> groups{""};
  for (int n = 0; n < 4; ++n) {
    std::vector<std::string> longer;
    for (const auto& group : groups)
      for (char c : symbols) longer.push_back(group + c);
    groups = std::move(longer);
  }
  for (const std::string& group : groups) {
    for (const std::string& text : {group, "Zm9v" + group, group + "Zm9v", group.substr(0, 3)}) {
      EXPECT_EQ(base64Decode(text), modelDecode(text)) << ::testing::PrintToString(text);
    }
  }
  // Bits left over below the padding are not examined.
  EXPECT_EQ(base64Decode("Zh=="), bytesOf("f"));
  EXPECT_EQ(base64Decode("Zm9="), bytesOf("fo"));
}

}  // namespace
}  // namespace quandrel
