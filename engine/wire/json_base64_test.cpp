#include "engine/wire/json_base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/wire/json_text_reader.h"
#include "engine/wire/json_text_writer.h"
#include "runtime/base64.h"

namespace quandrel {
namespace {

// The text the generic way writes: the encoding with every "/" escaped.
std::string escapedEncoding(const Bytes& data) {
  std::string text;
  for (const char c : base64Encode(data)) {
    if (c == '/') text += '\\';
    text += c;
  }
  return text;
}

// Bytes whose encoding mixes "/" (from 0xFF runs), "+" and letters.
Bytes sample(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = i % 7 < 3 ? 0xFF : static_cast<std::uint8_t>(i * 37 + 11);
  return data;
}

// `data` written as a JSON string is what escaping its plain encoding gives,
// and reads back whole, ending at the closing quote.
void expectWrittenAndReadBack(const Bytes& data) {
  Bytes text{'"'};
  json_base64::append(data, text);
  text.push_back('"');
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  EXPECT_EQ(view, '"' + escapedEncoding(data) + '"');
  const auto decoded = json_base64::decode(view, 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, data);
  EXPECT_EQ(decoded->end, text.size() - 1);
}

TEST(JsonBase64Test, WritesWhatEscapingTheEncodingWritesAndReadsItBack) {
  for (const std::size_t size : {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 3071, 3072, 3073, 32768}) {
    SCOPED_TRACE(size);
    expectWrittenAndReadBack(sample(size));
  }
  for (const Bytes& data : {Bytes{0xFF, 0xFF, 0xFF}, Bytes{0xFF}, Bytes{0xFF, 0xFF}, Bytes{0xFB, 0xFF}}) {
    Bytes written;
    JsonTextWriter(written).base64(data);
    EXPECT_EQ(std::string(written.begin(), written.end()), '"' + escapedEncoding(data) + '"');
  }
}

// Every length around the steps of the writer (24 bytes) and the reader (32
// characters) and their tails, and a whole piece, of bytes whose encoding
// holds every character.
TEST(JsonBase64Test, WritesAndReadsEveryLengthOfArbitraryBytes) {
  std::uint32_t state = 0x9E3779B9;
  const auto arbitrary = [&](std::size_t size) {
    Bytes data(size);
    for (auto& byte : data) {
      state = state * 1664525 + 1013904223;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
  };
  std::vector<std::size_t> sizes(100);
  for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = i;
  sizes.push_back(32768);
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    expectWrittenAndReadBack(arbitrary(size));
  }
}

// What reading a string as Base64 gives: bytes, nothing (not Base64) or a
// refusal of the text itself.
using Outcome = std::variant<std::optional<Bytes>, std::string>;

Outcome readGenerically(std::string_view json) {
  try {
    JsonTextReader reader(json);
    auto bytes = base64Decode(reader.readStringView());
    reader.finish();
    return bytes;
  } catch (const json::DecodeError&) {
    return std::string("refused");
  }
}

Outcome readAsBase64(std::string_view json) {
  try {
    JsonTextReader reader(json);
    auto bytes = reader.readBase64();
    reader.finish();
    return bytes;
  } catch (const json::DecodeError&) {
    return std::string("refused");
  }
}

// Every string gets what unescaping it and decoding strictly gives, through
// the one-pass reading or the generic one it leaves odd strings to.
TEST(JsonBase64Test, ReadingAcceptsAndRefusesExactlyAsUnescapingThenDecoding) {
  const std::string cases[] = {
      R"("")",
      R"("QQ==")",
      R"("QUI=")",
      R"("QUJD")",
      R"("QUJDRA==")",
      R"("\/\/\/\/")",
      R"("QQ\/\/")",
      R"("\/w==")",
      R"("QUJD\/\/\/\/QQ==")",
      R"("\u0051Q==")",
      R"("QQ=")",
      R"("Q===")",
      R"("=QQQ")",
      R"("QQ==QUJD")",
      R"("QUJ")",
      R"("QUJDR")",
      R"("QU\JD")",
      R"("QUJ\"")",
      R"("QUJ\\")",
      R"("QU D")",
      "\"QU\nD\"",
      "\"QU\xC3\xA9\"",
      "\"QU\xFFQ\"",
      R"("QUJD)",
      R"("\/")",
      R"("QQ\/")",
      R"("QUJD\")",
      R"("Q\/==")",
      R"("QR==")",
      R"("QUI\/QUJD")",
      // Longer than the reader's steps of 32 characters.
      R"("QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD")",
      R"("QUJDQUJDQU DQUJDQUJDQUJDQUJDQUJDQUJD")",
      R"("QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJ=QUJD")",
      R"("QUJDQUJDQUJDQUJDQUJDQUJDQUJD\u0051UJDQUJD")",
      R"("QUJD\/\/\/\/QUJDQUJDQUJDQUJDQUJDQUJDQUJD")",
      R"("QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD==")",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(readAsBase64(json), readGenerically(json));
  }
}

// Escapes at every place around the reader's steps (16 and 32 characters)
// and around the end of its blocks of 4096: a "/" left unescaped reads the
// same bytes, and a "\" before anything but "/" (another "\", a letter,
// the closing quote) is refused exactly as the generic way refuses it.
TEST(JsonBase64Test, EscapesAnywhereAreReadAsUnescapingThenDecoding) {
  Bytes data(4800);
  std::uint32_t state = 0x2545F491;
  for (auto& byte : data) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  const std::string escaped = escapedEncoding(data);
  std::string unescaped;
  for (const char c : escaped)
    if (c != '\\') unescaped += c;
  EXPECT_EQ(readAsBase64('"' + unescaped + '"'), Outcome(std::optional<Bytes>(data)));

  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < 80; ++at) places.push_back(at);
  for (std::size_t at = 4050; at < 4140; ++at) places.push_back(at);
  for (std::size_t at = unescaped.size() - 40; at < unescaped.size(); ++at) places.push_back(at);
  for (const std::size_t at : places) {
    for (const std::string& inserted : {std::string("\\\\/"), std::string("\\Q"), std::string("\\/")}) {
      const std::string json = '"' + unescaped.substr(0, at) + inserted + unescaped.substr(at) + '"';
      SCOPED_TRACE(::testing::Message() << "at " << at << " " << inserted);
      EXPECT_EQ(readAsBase64(json), readGenerically(json));
    }
  }
  const std::string trailing = '"' + unescaped + "\\\"";
  EXPECT_EQ(readAsBase64(trailing), readGenerically(trailing));
}

}  // namespace
}  // namespace quandrel
