#include "engine/wire/records/proximity_advertisement.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Status = ProximityAdvertisement::Status;

const Uuid kToken = *Uuid::fromString("A1B2C3D4-E5F6-4788-99AA-BBCCDDEEFF00");

TEST(ProximityAdvertisement, ConfirmedAndSwitchedOffForms) {
  ProximityAdvertisement ready(Status::ready, kToken, BluetoothReadiness::ready);
  EXPECT_EQ(ready.version, 1);
  EXPECT_EQ(ready.toJson(), json::parse(R"({"version":1,"status":"ready",
                                             "token":"A1B2C3D4-E5F6-4788-99AA-BBCCDDEEFF00","readiness":"ready"})"));
  EXPECT_EQ(json::decodeText<ProximityAdvertisement>(json::serialize(ready.toJson())), ready);

  ProximityAdvertisement off(Status::unavailable, std::nullopt, BluetoothReadiness::allowed);
  EXPECT_EQ(off.toJson(), json::parse(R"({"version":1,"status":"unavailable","readiness":"allowed"})"));
}

TEST(ProximityAdvertisement, DecodingIsLenientAboutInvariantsAndVersion) {
  auto starting = json::decodeText<ProximityAdvertisement>(R"({"version":1,"status":"starting"})");
  EXPECT_EQ(starting, ProximityAdvertisement(Status::starting));
  EXPECT_EQ(starting.toJson().size(), 2u);

  auto tokenless = json::decodeText<ProximityAdvertisement>(R"({"version":1,"status":"ready","token":null})");
  EXPECT_EQ(tokenless.status, Status::ready);
  EXPECT_FALSE(tokenless.token);

  auto future = json::decodeText<ProximityAdvertisement>(R"({"version":7,"status":"unavailable","extra":[]})");
  EXPECT_EQ(future.version, 7);

  for (auto readiness : json::allCases<BluetoothReadiness>()) {
    ProximityAdvertisement a(Status::unavailable, std::nullopt, readiness);
    EXPECT_EQ(ProximityAdvertisement::fromJson(a.toJson()), a) << json::enumToString(readiness);
  }
}

TEST(ProximityAdvertisement, MalformedJsonFailsToDecode) {
  for (const char* bad : {
           R"({"status":"ready"})",
           R"({"version":1})",
           R"({"version":1.5,"status":"ready"})",
           R"({"version":"1","status":"ready"})",
           R"({"version":1,"status":"Ready"})",
           R"({"version":1,"status":"READY"})",
           R"({"version":1,"status":"starting","readiness":"Ready"})",
           R"({"version":1,"status":"starting","readiness":"on"})",
           R"({"version":1,"status":"ready","token":"A1B2C3D4"})",
           R"({"version":1,"status":"ready","token":7})",
           R"([1,"ready"])",
       })
    EXPECT_THROW(json::decodeText<ProximityAdvertisement>(bad), json::DecodeError) << bad;
}

TEST(ProximityAdvertisement, ReadinessAloneMakesADifference) {
  ProximityAdvertisement a(Status::unavailable, std::nullopt, BluetoothReadiness::allowed);
  ProximityAdvertisement b(Status::unavailable, std::nullopt, BluetoothReadiness::poweredOff);
  EXPECT_NE(a, b);
  b.readiness.reset();
  EXPECT_NE(a, b);
  EXPECT_EQ(b, ProximityAdvertisement(Status::unavailable));
}

}  // namespace
}  // namespace quandrel
