// fuzz-links: quandrel_paste quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as a received paste message. Reading never throws; a read
// message writes again, and what that reads back is stable from then on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "engine/paste/paste_failure.h"
#include "engine/paste/paste_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  std::optional<WireMessage> wire;
  try {
    wire = WireMessage::decodeJson(ByteSpan(data, size));
  } catch (const json::DecodeError&) {
    return 0;
  }
  const auto read = PasteMessage::read(std::move(*wire));
  if (!read || std::holds_alternative<PasteMessage::Unusable>(read->payload)) return 0;
  if (const auto* cancel = std::get_if<PasteMessage::Cancel>(&read->payload)) {
    (void)PasteFailure::text(cancel->failure);
    (void)PasteFailure::diagnosticValue(cancel->failure);
  }
  const auto again = [](const PasteMessage& message) {
    WireMessage sent = message.toWire();
    sent.epoch = message.epoch;
    auto back = PasteMessage::read(WireMessage::decodeJson(sent.encodeJson()));
    if (!back) std::abort();
    return *back;
  };
  const PasteMessage once = again(*read);
  if (again(once) != once) std::abort();
  return 0;
}
