#include "engine/wire/records/bluetooth_readiness.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(BluetoothReadiness, RawValuesAndLabels) {
  const auto all = json::allCases<BluetoothReadiness>();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(json::enumToString(all[0]), "notDetermined");
  EXPECT_EQ(json::enumToString(all[4]), "poweredOff");
  EXPECT_EQ(json::enumToString(all[7]), "ready");
  EXPECT_EQ(label(BluetoothReadiness::denied),
            "Permission denied \xE2\x80\x94 allow Quandrel in Bluetooth settings on this Mac.");
  EXPECT_EQ(label(BluetoothReadiness::starting), "Checking Bluetooth\xE2\x80\xA6");
  for (auto r : all) EXPECT_FALSE(label(r).empty());
}

}  // namespace
}  // namespace quandrel
