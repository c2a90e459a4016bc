// fuzz-links: quandrel_transport quandrel_runtime
// Arbitrary bytes as the first datagram of a new source at a DTLS listener,
// and as what an outgoing connection takes for its knock's answer. A knock is
// answered with exactly its own size; nothing made up carries a cookie the
// listener takes; what comes behind a proof is the rest of the datagram.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/net/datagram_cookie.h"
#include "engine/transport/net/tls_support.h"

using namespace quandrel;
using net::DatagramCookie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DatagramCookie listener;
  const ByteSpan datagram(data, size);
  const net::Endpoint from{{{10, 0, 0, 2}}, 50000};
  if (auto answer = listener.answer(datagram, from, 100)) {
    if (answer->size() != size || !DatagramCookie::isKnock(datagram)) std::abort();
  }
  // A guessed cookie is taken only by a chance of one in 2^128.
  if (listener.proven(datagram, from, 100)) std::abort();
  const ByteSpan rest = DatagramCookie::withoutProof(datagram);
  if (rest.size() != size && rest.size() + DatagramCookie::kProofBytes != size) std::abort();
  (void)net::tls::looksLikeClientHello(rest);
  DatagramCookie::Nonce nonce{};
  if (size >= DatagramCookie::kMagicBytes + nonce.size())
    std::copy_n(data + DatagramCookie::kMagicBytes, nonce.size(), nonce.begin());
  (void)DatagramCookie::cookieOf(datagram, nonce);
  return 0;
}
