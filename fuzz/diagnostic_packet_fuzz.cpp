// fuzz-links: quandrel_diagnostics quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as the data of a peer's diagnostics report. Reading never
// throws, and the consent judges whatever is read without failing; a packet
// that is valid holds only finite numbers, so it must write and read back
// unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/diagnostics/diagnostic_consent.h"
#include "engine/diagnostics/diagnostic_packet.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = DiagnosticPacket::decode(ByteSpan(data, size));
  if (!packet) return 0;
  DiagnosticConsent consent;
  consent.enable(true, 0);
  consent.setRemote(packet->source, packet->target);
  (void)consent.accept(packet->target, *packet, 1);
  if (!packet->valid()) return 0;
  try {
    const auto again = DiagnosticPacket::fromJson(json::parse(json::serialize(packet->toJson())));
    if (!(again == *packet)) std::abort();
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}
