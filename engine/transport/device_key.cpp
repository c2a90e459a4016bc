#include "engine/transport/device_key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/mem.h>
#include <openssl/nid.h>

namespace quandrel {

bssl::UniquePtr<EVP_PKEY> generateDeviceKey() {
  bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  if (!ec || !key || !EC_KEY_generate_key(ec.get()) || !EVP_PKEY_set1_EC_KEY(key.get(), ec.get())) return nullptr;
  return key;
}

bssl::UniquePtr<EVP_PKEY> importDeviceKey(ByteSpan scalar) {
  if (scalar.size() != kDeviceKeyScalarBytes) return nullptr;
  bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  bssl::UniquePtr<BIGNUM> secret(BN_bin2bn(scalar.data(), scalar.size(), nullptr));
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  if (!ec || !secret || !key) return nullptr;
  const EC_GROUP* group = EC_KEY_get0_group(ec.get());
  bssl::UniquePtr<EC_POINT> point(EC_POINT_new(group));
  const bool usable = point && !BN_is_zero(secret.get()) && BN_cmp(secret.get(), EC_GROUP_get0_order(group)) < 0 &&
                      EC_KEY_set_private_key(ec.get(), secret.get()) &&
                      EC_POINT_mul(group, point.get(), secret.get(), nullptr, nullptr, nullptr) &&
                      EC_KEY_set_public_key(ec.get(), point.get()) && EC_KEY_check_key(ec.get()) &&
                      EVP_PKEY_set1_EC_KEY(key.get(), ec.get());
  BN_clear(secret.get());
  return usable ? std::move(key) : nullptr;
}

Bytes exportDeviceKey(const EVP_PKEY& key) {
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(&key);
  if (ec == nullptr || EC_GROUP_get_curve_name(EC_KEY_get0_group(ec)) != NID_X9_62_prime256v1) return {};
  const BIGNUM* secret = EC_KEY_get0_private_key(ec);
  Bytes scalar(kDeviceKeyScalarBytes);
  if (secret == nullptr || !BN_bn2bin_padded(scalar.data(), scalar.size(), secret)) {
    OPENSSL_cleanse(scalar.data(), scalar.size());
    return {};
  }
  return scalar;
}

}  // namespace quandrel
