#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "runtime/bytes.h"

namespace quandrel {

// A certificate and its private key held in memory only, ready to be
// presented on TLS and DTLS connections. Immutable once made; the objects it
// hands to a context or connection are shared by reference count, so an
// installed context stays usable after this object is gone.
class TlsIdentity {
public:
  // Takes both objects; the caller has checked that they belong together.
  TlsIdentity(bssl::UniquePtr<EVP_PKEY> key, bssl::UniquePtr<X509> certificate, Bytes certificateDer);

  TlsIdentity(TlsIdentity&&) noexcept = default;
  TlsIdentity& operator=(TlsIdentity&&) noexcept = default;

  // The certificate exactly as stored (DER).
  const Bytes& certificateDer() const noexcept { return certificateDer_; }
  const X509& certificate() const noexcept { return *certificate_; }

  // Makes `context` (or one connection) present this certificate and sign
  // with this key. False when the library refuses either.
  bool install(SSL_CTX* context) const;
  bool install(SSL* connection) const;

private:
  bssl::UniquePtr<EVP_PKEY> key_;
  bssl::UniquePtr<X509> certificate_;
  Bytes certificateDer_;
};

}  // namespace quandrel
