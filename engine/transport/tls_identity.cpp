#include "engine/transport/tls_identity.h"

namespace quandrel {

TlsIdentity::TlsIdentity(bssl::UniquePtr<EVP_PKEY> key, bssl::UniquePtr<X509> certificate, Bytes certificateDer)
    : key_(std::move(key)), certificate_(std::move(certificate)), certificateDer_(std::move(certificateDer)) {}

bool TlsIdentity::install(SSL_CTX* context) const {
  return context != nullptr && SSL_CTX_use_certificate(context, certificate_.get()) == 1 &&
         SSL_CTX_use_PrivateKey(context, key_.get()) == 1 && SSL_CTX_check_private_key(context) == 1;
}

bool TlsIdentity::install(SSL* connection) const {
  return connection != nullptr && SSL_use_certificate(connection, certificate_.get()) == 1 &&
         SSL_use_PrivateKey(connection, key_.get()) == 1 && SSL_check_private_key(connection) == 1;
}

}  // namespace quandrel
