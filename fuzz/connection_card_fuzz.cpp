// fuzz-links: quandrel_transport quandrel_runtime
// Arbitrary text read as a connection card. The first byte chooses whether
// the rest is the card text itself or the card's JSON, which the target then
// wraps in the text form so the JSON and field checks are reached directly.
// Reading may fail only with a device error or a decode error; a card that
// is accepted must encode to a text that decodes to an equal card.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/transport/connection_card.h"
#include "engine/transport/device_error.h"
#include "runtime/base64.h"
#include "runtime/error.h"
#include "runtime/json.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Date now{760'000'000.0};
  const ByteSpan rest(data + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? std::string(ConnectionCard::kTextPrefix) + base64Encode(rest)
                                              : std::string(textOf(rest));
  try {
    const ConnectionCard card = ConnectionCard::decode(text, now);
    const ConnectionCard again = ConnectionCard::decode(card.encoded(), now);
    if (!(again == card) || card.fingerprint().size() != 64) std::abort();
  } catch (const Error<DeviceError>&) {
  } catch (const json::DecodeError&) {
  }
  return 0;
}
