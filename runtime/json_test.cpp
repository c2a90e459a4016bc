#include "runtime/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quandrel::json {
namespace {

enum class Shade { light, dark };

}  // namespace

template <>
struct EnumStrings<Shade> {
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> table{{
      {Shade::light, "light"},
      {Shade::dark, "dark"},
  }};
};

namespace {

struct Sample {
  std::string name;
  std::optional<std::uint16_t> port;
  Shade shade = Shade::light;

  bool operator==(const Sample&) const = default;

  Json toJson() const { return Writer().set("name", name).set("port", port).set("shade", shade).take(); }
  static Sample fromJson(const Json& j) {
    Reader r(j);
    return Sample{r.required<std::string>("name"), r.optional<std::uint16_t>("port"), r.required<Shade>("shade")};
  }
};

TEST(Json, OptionalMissingAndNullReadAsAbsentRequiredMustBePresent) {
  EXPECT_EQ(decodeText<Sample>(R"({"name":"a","shade":"dark"})"), (Sample{"a", std::nullopt, Shade::dark}));
  EXPECT_EQ(decodeText<Sample>(R"({"name":"a","port":null,"shade":"dark","extra":[1]})"),
            (Sample{"a", std::nullopt, Shade::dark}));
  EXPECT_THROW(decodeText<Sample>(R"({"shade":"dark"})"), DecodeError);
  EXPECT_THROW(decodeText<Sample>(R"({"name":null,"shade":"dark"})"), DecodeError);
  EXPECT_THROW(decodeText<Sample>(R"([1])"), DecodeError);
  EXPECT_THROW(decodeText<Sample>(R"({"name":"a","shade":"Dark"})"), DecodeError);
}

TEST(Json, AbsentOptionalIsNotWritten) {
  EXPECT_EQ(serialize(encode(Sample{"a/b", std::nullopt, Shade::light})), R"({"name":"a\/b","shade":"light"})");
  EXPECT_EQ(serialize(encode(Sample{"a", 7, Shade::dark})), R"({"name":"a","port":7,"shade":"dark"})");
}

TEST(Json, IntegersAreCheckedForFractionSignAndWidth) {
  struct Case {
    const char* text;
    bool fitsU16;
    bool fitsI8;
    bool fitsU64;
  };
  const Case cases[] = {
      {"0", true, true, true},          {"65535", true, false, true},   {"65536", false, false, true},
      {"-1", false, true, false},       {"-129", false, false, false},  {"1.5", false, false, false},
      {"2.0", true, true, true},        {"1e2", true, true, true},      {"18446744073709551615", false, false, true},
      {"18446744073709551616", false, false, false},                    {"\"7\"", false, false, false},
      {"true", false, false, false},
  };
  for (const auto& c : cases) {
    Json j = parse(c.text);
    EXPECT_EQ(c.fitsU16, [&] { try { decode<std::uint16_t>(j); return true; } catch (const DecodeError&) { return false; } }()) << c.text;
    EXPECT_EQ(c.fitsI8, [&] { try { decode<std::int8_t>(j); return true; } catch (const DecodeError&) { return false; } }()) << c.text;
    EXPECT_EQ(c.fitsU64, [&] { try { decode<std::uint64_t>(j); return true; } catch (const DecodeError&) { return false; } }()) << c.text;
  }
  EXPECT_EQ(decode<std::uint64_t>(parse("18446744073709551615")), 18446744073709551615ULL);
  EXPECT_EQ(decode<std::int64_t>(parse("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
}

TEST(Json, NonFiniteDoublesAreRefusedBothWays) {
  EXPECT_THROW(encode(std::nan("")), EncodeError);
  EXPECT_THROW(encode(HUGE_VAL), EncodeError);
  EXPECT_THROW(decode<double>(parse("1e400")), DecodeError);
  EXPECT_DOUBLE_EQ(decode<double>(parse("3")), 3.0);
  EXPECT_THROW(decode<double>(parse("\"3\"")), DecodeError);
}

TEST(Json, BytesUuidsDatesAndSets) {
  EXPECT_EQ(serialize(encode(Bytes{})), "\"\"");
  EXPECT_EQ(decode<Bytes>(parse("\"AQID\"")), (Bytes{1, 2, 3}));
  EXPECT_THROW(decode<Bytes>(parse("\"AQI\"")), DecodeError);
  auto id = decode<Uuid>(parse("\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\""));
  EXPECT_EQ(serialize(encode(id)), "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"");
  EXPECT_THROW(decode<Uuid>(parse("\"E621E1F8C36C495A93FC0C247A3E6E5F\"")), DecodeError);
  EXPECT_EQ(decode<Date>(parse("12.5")), Date{12.5});
  EXPECT_EQ(decode<std::set<Shade>>(parse(R"(["dark","dark","light"])")), (std::set<Shade>{Shade::light, Shade::dark}));
  EXPECT_THROW(decode<std::vector<Shade>>(parse(R"(["dark","grey"])")), DecodeError);
}

TEST(Json, TextThatIsNotOneJsonValueIsRefused) {
  for (const char* text : {"", "{", "{} {}", "{\"a\":1,}", "\xff"}) EXPECT_THROW(parse(std::string_view(text)), DecodeError) << text;
  EXPECT_THROW(parse(std::string_view("{}\0trailing", 11)), DecodeError);
  EXPECT_THROW(parse(std::string_view("{\"a\":\"\0\"}", 9)), DecodeError);
  Json j = std::string("\xff\xfe");
  EXPECT_THROW(serialize(j), EncodeError);
}

}  // namespace
}  // namespace quandrel::json
