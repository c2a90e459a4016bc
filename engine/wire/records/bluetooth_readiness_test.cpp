#include "engine/wire/records/bluetooth_readiness.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(BluetoothReadiness, RawValues) {
  const auto all = json::allCases<BluetoothReadiness>();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(json::enumToString(all[0]), "notDetermined");
  EXPECT_EQ(json::enumToString(all[4]), "poweredOff");
  EXPECT_EQ(json::enumToString(all[7]), "ready");
}

}  // namespace
}  // namespace quandrel
