#include "engine/wire/json_text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quandrel {
namespace {

bool generalParserAccepts(std::string_view text) {
  try {
    json::parse(text);
    return true;
  } catch (const json::DecodeError&) {
    return false;
  }
}

bool readerAccepts(std::string_view text) {
  try {
    JsonTextReader reader(text);
    reader.skipValue();
    reader.finish();
    return true;
  } catch (const json::DecodeError&) {
    return false;
  }
}

// The reader stands in for the general parser on the hot paths, so it must
// accept exactly the same texts.
TEST(JsonTextReaderTest, AcceptsExactlyWhatTheGeneralParserAccepts) {
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  const std::string_view cases[] = {
      "0", "-0", "1", "-1", "0.5", "-0.0e+1", "1E5", "1e-5", "1e400", "-1e400", "1e-400",
      "123456789012345678901234567890", "00", "-01", "1.", ".5", "1.e1", "1e", "1e+", "+1", "0x10", "-", "--1",
      "true", "false", "null", "tru", "nul", "True", "truee", "\"\"", "\"abc\"", "\"a\\\"b\"", "\"\\/\"",
      "\"\\b\\f\\n\\r\\t\"", "\"\\u00e9\"", "\"\\u00E9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"",
      "\"\\ud83d\\u0041\"", "\"\\u12\"", "\"\\u12g4\"", "\"\\a\"", "\"\\\"", "\"abc", "\"\x01\"", "\"\x7F\"",
      "\"caf\xC3\xA9\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xEF\xBF\xBF\"",
      "[]", "[1]", "[1,2]", "[1,]", "[,1]", "[1 2]", "{}", "{\"a\":1}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}",
      "{a:1}", "{\"a\":1,\"a\":2}", "{\"a\":{\"b\":[{}]}}", "[{]", "[}", "{]", " \t\r\n1\n", "\f1", "1 2", "",
      " ", "[1]]", "\xEF\xBB\xBF{}", "/*c*/1", "NaN", "Infinity", "'a'", deep,
  };
  for (std::string_view c : cases) {
    EXPECT_EQ(readerAccepts(c), generalParserAccepts(c)) << c.substr(0, 40);
  }
}

TEST(JsonTextReaderTest, SkipValueReturnsTheWholeValueText) {
  JsonTextReader reader(R"({"a": [1, {"b": "x]}"}], "c": true})");
  std::string skipped;
  bool c = false;
  reader.readObject([&](std::string_view key) {
    if (key == "a") skipped = std::string(reader.skipValue());
    if (key == "c") c = reader.readBool();
  });
  reader.finish();
  EXPECT_EQ(skipped, R"([1, {"b": "x]}"}])");
  EXPECT_TRUE(c);
}

TEST(JsonTextReaderTest, IntegersAreCheckedForFractionSignAndWidth) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> unsigned8;  // read as an 8-bit unsigned value
    std::optional<std::int64_t> signed64;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"255", 255, 255},
      {"256", std::nullopt, 256},
      {"-1", std::nullopt, -1},
      {"2.0", 2, 2},
      {"2.5", std::nullopt, std::nullopt},
      {"2e2", 200, 200},
      {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::uint64_t> u;
    try {
      JsonTextReader r(c.text);
      u = r.readUnsigned(255);
    } catch (const json::DecodeError&) {
    }
    EXPECT_EQ(u, c.unsigned8) << c.text;
    std::optional<std::int64_t> s;
    try {
      JsonTextReader r(c.text);
      s = r.readSigned(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    } catch (const json::DecodeError&) {
    }
    EXPECT_EQ(s, c.signed64) << c.text;
  }
}

TEST(JsonTextReaderTest, DoublesAreAnyFiniteNumber) {
  EXPECT_EQ(JsonTextReader("-12").readDouble(), -12);
  EXPECT_EQ(JsonTextReader("0.1").readDouble(), 0.1);
  EXPECT_EQ(JsonTextReader("1e-400").readDouble(), 0);
  EXPECT_EQ(JsonTextReader("4.9e-324").readDouble(), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(JsonTextReader("1.7976931348623157e308").readDouble(), std::numeric_limits<double>::max());
  EXPECT_THROW(JsonTextReader("1e309").readDouble(), json::DecodeError);
  EXPECT_THROW(JsonTextReader("null").readDouble(), json::DecodeError);
}

TEST(JsonTextReaderTest, StringsAreDecoded) {
  EXPECT_EQ(JsonTextReader(R"("plain")").readString(), "plain");
  EXPECT_EQ(JsonTextReader(R"("a\"b\\c\/d\n\u0000e")").readString(), std::string("a\"b\\c/d\n\0e", 10));
  EXPECT_EQ(JsonTextReader("\"caf\xC3\xA9\\u00e9\"").readString(), "caf\xC3\xA9\xC3\xA9");
  EXPECT_EQ(JsonTextReader(R"("\uD834\uDD1E")").readString(), "\xF0\x9D\x84\x9E");
  // A raw byte that starts a sequence cannot be completed by an escape.
  EXPECT_THROW(JsonTextReader("\"\xC3\\u00a9\"").readString(), json::DecodeError);
}


// Plain characters are taken eight bytes at a time; a character that ends a
// run must be found at every position of a word, in the tail after the last
// whole word, and in the text that follows an escape.
std::string plainText(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST(JsonTextReaderTest, StringsOfEveryRunLengthReadAsTheGeneralParserReadsThem) {
  const std::string_view inserts[] = {
      "\\n", "\\/", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9", "\xF0\x9F\x98\x80", "/", "\x7F",
      "\\n\\n",
      // Faults: a control byte, a quote that ends the string early, a lone
      // or cut UTF-8 sequence, an escape cut short or unknown.
      "\x01", "\x1F", "\"", "\xC3", "\xFF", "\xE2\x82", "\xED\xA0\x80", "\\x", "\\u00", "\\ud83d",
      "\\n\xC3"};
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
    const std::string base = plainText(length);
    for (std::size_t at = 0; at <= length; ++at) {
      for (std::string_view insert : inserts) {
        // Appended piece by piece: `"..." + std::string` trips g++ 12's
        // overflow warning at -O3.
        std::string text(1, '"');
        text.append(base, 0, at).append(insert).append(base, at).push_back('"');
        std::optional<std::string> general;
        try {
          general = json::parse(text).get<std::string>();
        } catch (const json::DecodeError&) {
        }
        std::optional<std::string> read;
        try {
          JsonTextReader reader(text);
          read = reader.readString();
          reader.finish();
        } catch (const json::DecodeError&) {
          read.reset();
        }
        EXPECT_EQ(read, general) << text;
      }
    }
  }
}

TEST(JsonTextReaderTest, UnterminatedStringsAreRefusedAtEveryLength) {
  for (std::size_t length : {0, 1, 7, 8, 9, 16, 17, 33}) {
    std::string base(1, '"');
    base += plainText(length);
    for (const std::string& text : {base, base + "\\", base + "\\\"", base + "\\n"}) {
      EXPECT_THROW(JsonTextReader(text).readString(), json::DecodeError) << text;
    }
  }
}

}  // namespace
}  // namespace quandrel
