#include "engine/wire/json_text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace quandrel
