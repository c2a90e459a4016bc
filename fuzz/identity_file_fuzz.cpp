// fuzz-links: quandrel_transport quandrel_runtime
// Arbitrary bytes read as the contents of an identity file. Reading may fail
// only with a device error or a decode error; an identity that is read holds
// a certificate that parses, names the identity and can serve TLS.

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_error.h"
#include "engine/transport/device_identity.h"
#include "runtime/error.h"
#include "runtime/json.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const DeviceIdentity identity = DeviceIdentity::fromFileContents(ByteSpan(data, size));
    if (!parseCertificate(identity.certificate()) || identity.fingerprint().size() != 32) std::abort();
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    if (!identity.identity().install(context.get())) std::abort();
  } catch (const Error<DeviceError>&) {
  } catch (const json::DecodeError&) {
  }
  return 0;
}
