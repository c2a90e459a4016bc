#include "engine/transport/net/anchor_evaluation.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cmath>
#include <ctime>

#include "engine/transport/device_certificate.h"

namespace quandrel::net {

bool isValidSelfSignedAnchor(ByteSpan certificateDer, std::optional<Date> at) {
  bssl::UniquePtr<X509> certificate = parseCertificate(certificateDer);
  if (!certificate) return false;

  // Device certificates are not CAs (no keyCertSign), so the library never
  // treats one as its own issuer: the self-signature is checked here against
  // the certificate's own key, and the store accepts the certificate itself
  // as the anchor of a one-element chain.
  bssl::UniquePtr<EVP_PKEY> key(X509_get_pubkey(certificate.get()));
  if (!key || X509_verify(certificate.get(), key.get()) != 1) return false;

  bssl::UniquePtr<X509_STORE> store(X509_STORE_new());
  bssl::UniquePtr<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_add_cert(store.get(), certificate.get()) != 1) return false;
  if (X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1) return false;
  X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
  if (at) {
    const double seconds = std::floor(at->unixSeconds());
    if (!std::isfinite(seconds)) return false;
    X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(seconds));
  }
  return X509_verify_cert(context.get()) == 1;
}

}  // namespace quandrel::net
