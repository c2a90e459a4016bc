#include "platform/linux/dbus/bluetooth_radio_bluez_adapter.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

const Uuid kToken = *Uuid::fromString("B8758E08-F67C-4050-8D95-596A153B9BD5");

DbusValue adapterInterfaces(bool powered) {
  return DbusValue::array(
      "{sa{sv}}", {DbusValue::dictEntry(DbusValue::string(bluez::kAdapter),
                                        DbusValue::stringVariantDictionary({{bluez::kPowered, DbusValue::boolean(powered)}}))});
}

DbusValue deviceInterfaces(std::vector<std::pair<std::string, DbusValue>> properties) {
  return DbusValue::array("{sa{sv}}", {DbusValue::dictEntry(DbusValue::string(bluez::kDevice),
                                                            DbusValue::stringVariantDictionary(std::move(properties)))});
}

DbusValue uuids(std::vector<std::string> texts) {
  std::vector<DbusValue> items;
  for (auto& text : texts) items.push_back(DbusValue::string(std::move(text)));
  return DbusValue::array("s", std::move(items));
}

std::vector<DbusValue> managed(std::vector<std::pair<std::string, DbusValue>> objects) {
  std::vector<DbusValue> entries;
  for (auto& [path, interfaces] : objects) {
    entries.push_back(DbusValue::dictEntry(DbusValue::objectPath(path), std::move(interfaces)));
  }
  return {DbusValue::array("{oa{sa{sv}}}", std::move(entries))};
}

std::vector<DbusValue> changed(const char* interface, std::vector<std::pair<std::string, DbusValue>> properties) {
  return {DbusValue::string(interface), DbusValue::stringVariantDictionary(std::move(properties)),
          DbusValue::array("s", {})};
}

TEST(BluezAdapterViewTest, TheFirstAdapterByPathIsTheRadio) {
  BluezAdapterView view;
  EXPECT_EQ(view.state(), BluetoothRadioState::unsupported);
  ASSERT_TRUE(view.reset(managed({{"/org/bluez/hci1", adapterInterfaces(false)},
                                  {"/org/bluez/hci0", adapterInterfaces(true)},
                                  {"/org/bluez", DbusValue::array("{sa{sv}}", {})}})));
  EXPECT_EQ(view.adapter(), "/org/bluez/hci0");
  EXPECT_EQ(view.state(), BluetoothRadioState::poweredOn);

  // Another adapter's power does not count; the radio's own does.
  view.propertiesChanged("/org/bluez/hci1", changed(bluez::kAdapter, {{bluez::kPowered, DbusValue::boolean(true)}}));
  view.propertiesChanged("/org/bluez/hci0", changed(bluez::kAdapter, {{bluez::kPowered, DbusValue::boolean(false)}}));
  EXPECT_EQ(view.state(), BluetoothRadioState::poweredOff);

  // The first one removed, the next takes its place; none left is unsupported.
  view.interfacesRemoved({DbusValue::objectPath("/org/bluez/hci0"), uuids({bluez::kAdapter})});
  EXPECT_EQ(view.adapter(), "/org/bluez/hci1");
  EXPECT_EQ(view.state(), BluetoothRadioState::poweredOn);
  view.interfacesRemoved({DbusValue::objectPath("/org/bluez/hci1"), uuids({bluez::kAdapter})});
  EXPECT_EQ(view.state(), BluetoothRadioState::unsupported);
}

TEST(BluezAdapterViewTest, RepliesOfAnotherShapeLeaveNothingKnown) {
  BluezAdapterView view;
  ASSERT_TRUE(view.reset(managed({{"/org/bluez/hci0", adapterInterfaces(true)}})));
  EXPECT_FALSE(view.reset({DbusValue::string("not objects")}));
  EXPECT_EQ(view.state(), BluetoothRadioState::unsupported);
  EXPECT_FALSE(view.reset({}));
  // Malformed signals change nothing and hear nothing.
  EXPECT_EQ(view.interfacesAdded({DbusValue::string("x")}), std::nullopt);
  EXPECT_EQ(view.propertiesChanged("/org/bluez/hci0/dev_1", {DbusValue::int32(3)}), std::nullopt);
  view.interfacesRemoved({});
  EXPECT_EQ(view.state(), BluetoothRadioState::unsupported);
}

TEST(BluezAdapterViewTest, HearsNewSignalStrengthsOfDevicesUnderTheRadio) {
  BluezAdapterView view;
  ASSERT_TRUE(view.reset(managed({{"/org/bluez/hci0", adapterInterfaces(true)},
                                  {"/org/bluez/hci1", adapterInterfaces(true)},
                                  {"/org/bluez/hci0/dev_A", deviceInterfaces({{bluez::kUuids, uuids({"b8758e08-f67c-4050-8d95-596a153b9bd5"})},
                                                                              {bluez::kRssi, DbusValue::int16(-70)}})}})));
  const std::string device = "/org/bluez/hci0/dev_A";
  // A strength change is heard with the services the device listed before.
  EXPECT_EQ(view.propertiesChanged(device, changed(bluez::kDevice, {{bluez::kRssi, DbusValue::int16(-60)}})),
            (BluezHearing{-60, {kToken}}));
  // Texts that are no identifier are left out.
  EXPECT_EQ(view.propertiesChanged(device, changed(bluez::kDevice, {{bluez::kUuids, uuids({"180f", "nonsense"})},
                                                                    {bluez::kRssi, DbusValue::int16(-61)}})),
            (BluezHearing{-61, {}}));

  struct Case {
    const char* name;
    std::string path;
    std::vector<DbusValue> arguments;
  };
  const Case silent[] = {
      {"another adapter's device", "/org/bluez/hci1/dev_B", changed(bluez::kDevice, {{bluez::kRssi, DbusValue::int16(-50)}})},
      {"a path that only starts like the adapter", "/org/bluez/hci0x/dev_C",
       changed(bluez::kDevice, {{bluez::kRssi, DbusValue::int16(-50)}})},
      {"no strength in the change", device, changed(bluez::kDevice, {{"Name", DbusValue::string("n")}})},
      {"a strength that is no number", device, changed(bluez::kDevice, {{bluez::kRssi, DbusValue::string("-50")}})},
      {"another interface", device, changed("org.bluez.Battery1", {{bluez::kRssi, DbusValue::int16(-50)}})},
  };
  for (const Case& c : silent) {
    EXPECT_EQ(view.propertiesChanged(c.path, c.arguments), std::nullopt) << c.name;
  }

  // A device that arrives with a strength is heard; one without is not.
  EXPECT_EQ(view.interfacesAdded({DbusValue::objectPath("/org/bluez/hci0/dev_D"),
                                  deviceInterfaces({{bluez::kUuids, uuids({"B8758E08-F67C-4050-8D95-596A153B9BD5"})},
                                                    {bluez::kRssi, DbusValue::int16(-44)}})}),
            (BluezHearing{-44, {kToken}}));
  EXPECT_EQ(view.interfacesAdded({DbusValue::objectPath("/org/bluez/hci0/dev_E"), deviceInterfaces({})}), std::nullopt);
}

}  // namespace
}  // namespace quandrel::platform
