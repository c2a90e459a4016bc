#include "engine/transport/trusted_peer.h"

#include <gtest/gtest.h>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_key.h"

namespace quandrel {
namespace {

const Uuid kPeer = Uuid::fromString("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9").value();

ConnectionCard cardWithHosts(std::optional<std::vector<std::string>> hosts) {
  auto key = generateDeviceKey();
  const Date now{700'000'000.0};
  return ConnectionCard(1, kPeer, "Desk", makeDeviceCertificate(*key, kPeer, now), now.addingSeconds(900),
                        std::move(hosts), PairingRole::primary);
}

TEST(TrustedPeer, MadeFromACardKeepsIdentityNameAndHostsOnly) {
  const ConnectionCard card = cardWithHosts(std::vector<std::string>{"192.168.4.2"});
  const TrustedPeer peer(card, true);
  EXPECT_EQ(peer, TrustedPeer(kPeer, "Desk", card.certificate(), true, std::vector<std::string>{"192.168.4.2"}));
  EXPECT_EQ(peer.fingerprint(), card.fingerprint());
  EXPECT_EQ(peer.fingerprint().size(), 64u);

  const json::Json object = peer.toJson();
  EXPECT_EQ(object.size(), 5u);  // no version, expiry or role
  EXPECT_EQ(json::decode<TrustedPeer>(object), peer);
}

TEST(TrustedPeer, NoHostsMeansNoHostsKey) {
  const TrustedPeer peer(cardWithHosts(std::nullopt), false);
  const json::Json object = peer.toJson();
  EXPECT_FALSE(object.contains("hosts"));
  EXPECT_EQ(json::decode<TrustedPeer>(object), peer);

  // An empty list is a list, and stays one.
  TrustedPeer withEmpty = peer;
  withEmpty.setHosts(std::vector<std::string>{});
  EXPECT_TRUE(withEmpty.toJson().contains("hosts"));
  EXPECT_EQ(json::decode<TrustedPeer>(withEmpty.toJson()), withEmpty);
}

TEST(TrustedPeer, RequiredKeysAreRequired) {
  const json::Json object = TrustedPeer(cardWithHosts(std::nullopt), false).toJson();
  for (const char* key : {"id", "name", "certificate", "allowControl"}) {
    json::Json missing = object;
    missing.erase(key);
    EXPECT_THROW(json::decode<TrustedPeer>(missing), json::DecodeError) << key;
  }
  json::Json wrongType = object;
  wrongType["allowControl"] = 1;
  EXPECT_THROW(json::decode<TrustedPeer>(wrongType), json::DecodeError);
}

}  // namespace
}  // namespace quandrel
