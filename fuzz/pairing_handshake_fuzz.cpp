// fuzz-links: quandrel_pairing
// Arbitrary bytes as what a pairing responder receives, cut into chunks at
// the positions the input's first bytes name: the handshake must answer
// every input with a step (never an exception), ask for the PIN at most
// once, and send nothing after it has failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/pairing/pairing_handshake.h"
#include "runtime/date.h"
#include "runtime/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  using Outcome = PairingHandshake::Outcome;
  static const Uuid kOwn = Uuid::random();
  if (size < 2) return 0;
  const std::size_t cut = 1 + data[0] % 64;
  const ByteSpan input(data + 1, size - 1);
  auto handshake = PairingHandshake::responder({kOwn, Bytes(16, 0x30), "Fuzz", std::nullopt}, 0);
  int guesses = 0;
  bool over = false;
  for (std::size_t at = 0; at < input.size(); at += cut) {
    PairingHandshake::Step step = handshake.receive(input.subspan(at, std::min(cut, input.size() - at)), Date::now());
    if (over && (!step.frames.empty() || step.outcome != Outcome::failed)) std::abort();
    if (step.outcome == Outcome::guess) {
      if (++guesses > 1) std::abort();
      step = handshake.admit("123456", {}, Date::now());
    }
    if (step.outcome == Outcome::failed) over = true;
  }
  return 0;
}
