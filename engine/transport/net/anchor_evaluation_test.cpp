#include "engine/transport/net/anchor_evaluation.h"

#include <gtest/gtest.h>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_key.h"
#include "runtime/uuid.h"

namespace quandrel::net {
namespace {

constexpr double kDay = 86400;

TEST(AnchorEvaluationTest, AcceptsOnlyASelfSignedCertificateInsideItsValidity) {
  auto key = generateDeviceKey();
  ASSERT_TRUE(key);
  const Date created = Date::now().addingSeconds(-1000 * kDay);
  const Bytes certificate = makeDeviceCertificate(*key, Uuid::random(), created);

  EXPECT_TRUE(isValidSelfSignedAnchor(certificate));
  EXPECT_TRUE(isValidSelfSignedAnchor(certificate, created));
  // Before the backdated start, and after the end of the lifetime.
  EXPECT_FALSE(isValidSelfSignedAnchor(certificate, created.addingSeconds(-kCertificateBackdateSeconds - 60)));
  EXPECT_FALSE(isValidSelfSignedAnchor(certificate, created.addingSeconds(kCertificateLifetimeSeconds + 60)));

  // The last byte belongs to the signature's s value: flipping it keeps the
  // DER well formed but breaks the self-signature.
  Bytes tampered = certificate;
  tampered.back() ^= 0x01;
  EXPECT_FALSE(isValidSelfSignedAnchor(tampered));

  EXPECT_FALSE(isValidSelfSignedAnchor(Bytes{}));
  Bytes trailing = certificate;
  trailing.push_back(0);
  EXPECT_FALSE(isValidSelfSignedAnchor(trailing));
}

}  // namespace
}  // namespace quandrel::net
