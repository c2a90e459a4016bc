// fuzz-links: quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes into the wire message reader. Whatever reads must write
// again and read back as the same message; the direct JSON text reader must
// accept exactly the texts the general JSON parser accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/wire/json_text_reader.h"
#include "engine/wire/wire_message.h"

namespace {

bool generalParserAccepts(std::string_view text) {
  try {
    quandrel::json::parse(text);
    return true;
  } catch (const quandrel::json::DecodeError&) {
    return false;
  }
}

bool textReaderAccepts(std::string_view text) {
  try {
    quandrel::JsonTextReader reader(text);
    reader.skipValue();
    reader.finish();
    return true;
  } catch (const quandrel::json::DecodeError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan payload(data, size);
  // The general parser stops at a NUL byte and ignores what follows it (the
  // direct reader refuses such text), so the two are compared only without one.
  const std::string_view text = textOf(payload);
  if (text.find('\0') == std::string_view::npos && textReaderAccepts(text) != generalParserAccepts(text)) std::abort();

  std::optional<WireMessage> message;
  try {
    message = WireMessage::decodeJson(payload);
  } catch (const json::DecodeError&) {
    return 0;
  }
  Bytes encoded;
  try {
    encoded = message->encodeJson();
  } catch (const json::EncodeError&) {
    // Only values a reader cannot produce fail to write.
    std::abort();
  }
  if (WireMessage::decodeJson(encoded) != *message) std::abort();
  return 0;
}
