#include "engine/wire/json_text_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runtime/base64.h"

namespace quandrel {
namespace {

std::string written(const std::function<void(JsonTextWriter&)>& write) {
  Bytes out;
  JsonTextWriter writer(out);
  write(writer);
  return std::string(textOf(out));
}

TEST(JsonTextWriterTest, StringsAreEscapedAsTheJsonHelperWritesThem) {
  const std::string cases[] = {
      "",
      "plain",
      "a/b//",
      "quote\" backslash\\",
      std::string("controls \x01\x1F\b\f\n\r\t\0 end", 21),
      "del \x7F",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xAE",
  };
  for (const auto& s : cases) {
    EXPECT_EQ(written([&](JsonTextWriter& w) { w.string(s); }), json::serialize(json::Json(s))) << s;
  }
}

TEST(JsonTextWriterTest, TextThatIsNotUtf8CannotBeWritten) {
  for (std::string_view s : {"\xFF", "\xC3", "a\xED\xA0\x80", "\xC0\xAF"}) {
    EXPECT_THROW(written([&](JsonTextWriter& w) { w.string(s); }), json::EncodeError) << s;
  }
}

TEST(JsonTextWriterTest, NumbersReadBackExactlyAndNonFiniteOnesCannotBeWritten) {
  const double cases[] = {0.0, -0.0, 0.1, -2.5, 1e-7, 1e21, 123456789.125,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::denorm_min()};
  for (double d : cases) {
    const std::string text = written([&](JsonTextWriter& w) { w.number(d); });
    const json::Json back = json::parse(text);
    ASSERT_TRUE(back.is_number()) << text;
    EXPECT_EQ(back.get<double>(), d) << text;
    EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(d)) << text;
  }
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(written([&](JsonTextWriter& w) { w.number(d); }), json::EncodeError);
  }
  EXPECT_EQ(written([](JsonTextWriter& w) { w.signedInteger(std::numeric_limits<std::int64_t>::min()); }),
            "-9223372036854775808");
  EXPECT_EQ(written([](JsonTextWriter& w) { w.unsignedInteger(std::numeric_limits<std::uint64_t>::max()); }),
            "18446744073709551615");
}

TEST(JsonTextWriterTest, ObjectsAreCompactWithCommasBetweenMembers) {
  const std::string text = written([](JsonTextWriter& w) {
    w.beginObject();
    w.key("a");
    w.beginObject();
    w.endObject();
    w.key("b");
    w.beginObject();
    w.key("c");
    w.boolean(true);
    w.key("d");
    w.document(json::Json::array({1, "x/y"}));
    w.endObject();
    w.key("e");
    w.raw("null");
    w.endObject();
  });
  EXPECT_EQ(text, R"({"a":{},"b":{"c":true,"d":[1,"x\/y"]},"e":null})");
}


// Plain characters are copied eight bytes at a time; a character that must be
// escaped has to be found at every position of a word and in the tail.
TEST(JsonTextWriterTest, StringsOfEveryRunLengthAreWrittenAsTheJsonHelperWritesThem) {
  const std::string inserts[] = {"\"", "\\", "/", "\n", "\x01", std::string(1, '\0'), "\x1F", "\x7F", "\xC3\xA9",
                                 "\xF0\x9F\x98\x80", "//"};
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
    std::string base;
    for (std::size_t i = 0; i < length; ++i) base.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(written([&](JsonTextWriter& w) { w.string(base); }), json::serialize(json::Json(base)));
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& insert : inserts) {
        const std::string s = base.substr(0, at) + insert + base.substr(at);
        EXPECT_EQ(written([&](JsonTextWriter& w) { w.string(s); }), json::serialize(json::Json(s))) << s;
      }
      // A sequence cut or broken next to a run of plain characters.
      for (std::string_view bad : {"\xC3", "\xFF", "\xE2\x82", "\xED\xA0\x80", "\xC3/"}) {
        const std::string s = base.substr(0, at) + std::string(bad) + base.substr(at);
        EXPECT_THROW(written([&](JsonTextWriter& w) { w.string(s); }), json::EncodeError) << s;
      }
    }
  }
}

TEST(JsonTextWriterTest, BytesAreWrittenAsTheirEscapedBase64Text) {
  // Sizes around the encoder's block of 3072 bytes and a whole chunk.
  for (std::size_t size : {0, 1, 2, 3, 4, 47, 48, 49, 3071, 3072, 3073, 6145, 32768}) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    // Every byte value, so the text holds "+" and "/".
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 256); ++i) data[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(written([&](JsonTextWriter& w) { w.base64(data); }),
              json::serialize(json::Json(base64Encode(data))))
        << size;
  }
}

}  // namespace
}  // namespace quandrel
