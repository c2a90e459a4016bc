#include "platform/linux/dbus/bluetooth_radio_bluez.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/dbus/bluetooth_radio_bluez_adapter.h"
#include "platform/linux/dbus/bluetooth_radio_bluez_session.h"
#include "platform/linux/testing/dbus_mock.h"
#include "runtime/main_queue.h"

// BluetoothRadioBluez against a private bus daemon (the "system" bus) with
// BlueZ stood in by python3-dbusmock's bluez5 template. The template has no
// advertising manager: the tests add one that, as BlueZ does, reads the
// advertisement back from its caller before it answers.

namespace quandrel::platform {
namespace {

using testing::TestBusClient;
using testing::waitUntil;

constexpr const char* kAdapterPath = "/org/bluez/hci0";
constexpr const char* kBluezMock = "org.bluez.Mock";
constexpr const char* kTestInterface = "org.quandrel.Test";
constexpr const char* kDeviceAddress = "11:22:33:44:55:66";
constexpr const char* kOtherAddress = "11:22:33:44:55:77";

constexpr const char* kRegister =
    "props = dbus.Interface(self.connection.get_object(sender, args[0], introspect=False),\n"
    "                       'org.freedesktop.DBus.Properties').GetAll('org.bluez.LEAdvertisement1')\n"
    "if 'Type' not in props or len(props.get('ServiceUUIDs', [])) == 0:\n"
    "    raise dbus.exceptions.DBusException('incomplete', name='org.bluez.Error.InvalidArguments')\n"
    "self.advertiser = sender\n"
    "self.advertised = getattr(self, 'advertised', {})\n"
    "self.advertised[str(args[0])] = str(props['Type']) + ' ' + ','.join(str(u) for u in props['ServiceUUIDs'])\n";

constexpr const char* kUnregister = "getattr(self, 'advertised', {}).pop(str(args[0]), None)\n";
constexpr const char* kAdvertised = "ret = dbus.Array(getattr(self, 'advertised', {}).values(), signature='s')\n";
constexpr const char* kReleaseAll =
    "for path in list(getattr(self, 'advertised', {})):\n"
    "    self.connection.get_object(self.advertiser, path, introspect=False).Release(\n"
    "        dbus_interface='org.bluez.LEAdvertisement1')\n"
    "    del self.advertised[path]\n";
constexpr const char* kAdvertiser =
    "ret = dbus.Array([self.advertiser] + list(self.advertised), signature='s')\n";
constexpr const char* kRefuse =
    "raise dbus.exceptions.DBusException('no more', name='org.bluez.Error.NotPermitted')\n";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string devicePath(const std::string& address) {
  std::string name = address;
  std::replace(name.begin(), name.end(), ':', '_');
  return std::string(kAdapterPath) + "/dev_" + name;
}

struct Heard {
  std::int64_t rssi;
  std::vector<Uuid> services;
};

class BluetoothRadioBluezTest : public testing::PrivateBusTest {
protected:
  void SetUp() override {
    PrivateBusTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = std::make_unique<TestBusClient>(address());
  }

  void TearDown() override {
    scanner_.reset();
    advertiser_.reset();
    radio_.reset();
    bluez_.reset();
    PrivateBusTest::TearDown();
  }

  // BlueZ, with its adapter hci0 unless told otherwise.
  void startBluez(bool adapter = true) {
    bluez_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address(), testing::kSystemPython, "-m",
                                 "dbusmock", "--system", "-t", "bluez5"},
        folder() / "bluez.log");
    // Python's start alone can take many seconds on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return client_->owner(bluez::kService).has_value(); }, std::chrono::seconds(60)))
        << testing::readTextFile(folder() / "bluez.log");
    if (adapter) addAdapter();
  }

  void addAdapter() {
    ASSERT_TRUE(client_->call(bluez::kService, "/", kBluezMock, "AddAdapter",
                             {DbusValue::string("hci0"), DbusValue::string("desk")}));
    addMethod(bluez::kAdvertisingManager, "RegisterAdvertisement", "oa{sv}", "",
              std::string(testing::kMockFindSender) + kRegister);
    addMethod(bluez::kAdvertisingManager, "UnregisterAdvertisement", "o", "", kUnregister);
    addMethod(kTestInterface, "Advertised", "", "as", kAdvertised);
    addMethod(kTestInterface, "ReleaseAll", "", "", kReleaseAll);
    addMethod(kTestInterface, "Advertiser", "", "as", kAdvertiser);
  }

  void addMethod(const std::string& interface, const std::string& name, const std::string& in,
                 const std::string& out, const std::string& code) {
    ASSERT_TRUE(mock(kAdapterPath, "AddMethod",
                     {DbusValue::string(interface), DbusValue::string(name), DbusValue::string(in),
                      DbusValue::string(out), DbusValue::string(code)}));
  }

  std::expected<std::vector<DbusValue>, std::string> mock(const std::string& path, const std::string& member,
                                                          const std::vector<DbusValue>& arguments) {
    return client_->call(bluez::kService, path, testing::DbusMockService::kMockInterface, member, arguments);
  }

  void updateProperties(const std::string& path, const char* interface,
                        std::vector<std::pair<std::string, DbusValue>> properties) {
    ASSERT_TRUE(mock(path, "UpdateProperties",
                     {DbusValue::string(interface), DbusValue::stringVariantDictionary(std::move(properties))}));
  }

  void setPowered(bool powered) {
    updateProperties(kAdapterPath, bluez::kAdapter, {{bluez::kPowered, DbusValue::boolean(powered)}});
  }

  std::string addDevice(const char* address) {
    auto path = client_->call(bluez::kService, "/", kBluezMock, "AddDevice",
                             {DbusValue::string("hci0"), DbusValue::string(address), DbusValue::string("peer")});
    EXPECT_TRUE(path) << path.error();
    return devicePath(address);
  }

  // A new signal strength (and service list) of a device, as BlueZ announces it.
  void hearDevice(const std::string& path, std::int16_t rssi, const std::vector<Uuid>& services) {
    std::vector<DbusValue> uuids;
    for (const Uuid& service : services) uuids.push_back(DbusValue::string(lower(service.toString())));
    updateProperties(path, bluez::kDevice,
                     {{bluez::kRssi, DbusValue::int16(rssi)}, {bluez::kUuids, DbusValue::array("s", uuids)}});
  }

  std::vector<std::string> advertised() {
    auto reply = client_->call(bluez::kService, kAdapterPath, kTestInterface, "Advertised", {});
    std::vector<std::string> texts;
    if (reply && !reply->empty()) {
      for (const DbusValue& item : reply->front().items()) texts.push_back(item.text() ? *item.text() : "");
    }
    return texts;
  }

  std::optional<bool> adapterFlag(const char* name) {
    auto reply = client_->call(bluez::kService, kAdapterPath, kDbusPropertiesInterface, "Get",
                              {DbusValue::string(bluez::kAdapter), DbusValue::string(name)});
    if (!reply || reply->empty()) return std::nullopt;
    return reply->front().asBool();
  }

  BluetoothRadioBluez& radio() {
    if (!radio_) radio_ = std::make_unique<BluetoothRadioBluez>(DbusConnection::open(address()), queue_);
    return *radio_;
  }

  void makeScanner() {
    scanner_ = radio().makeScanner(
        {.stateChanged = [this] { scannerStates_.push_back(scanner_->state()); },
         .discovered = [this](std::int64_t rssi, std::vector<Uuid> services,
                              std::vector<Uuid>) { heard_.push_back({rssi, std::move(services)}); }});
  }

  void makeAdvertiser() {
    advertiser_ = radio().makeAdvertiser({.stateChanged = [this] { advertiserStates_.push_back(advertiser_->state()); },
                                          .started = [this](bool failed) { starts_.push_back(failed); }});
  }

  // Drains the queue until `done`.
  bool drainUntil(const std::function<bool()>& done) {
    return waitUntil([&] {
      queue_.drain();
      return done();
    });
  }

  bool scannerStateBecomes(BluetoothRadioState state) {
    return drainUntil([&] { return !scannerStates_.empty() && scannerStates_.back() == state; });
  }

  std::unique_ptr<TestBusClient> client_;
  DrainableMainQueue queue_;
  std::unique_ptr<testing::ChildProcess> bluez_;
  std::unique_ptr<BluetoothRadioBluez> radio_;
  std::unique_ptr<BluetoothRadio::Scanner> scanner_;
  std::unique_ptr<BluetoothRadio::Advertiser> advertiser_;
  std::vector<BluetoothRadioState> scannerStates_;
  std::vector<BluetoothRadioState> advertiserStates_;
  std::vector<Heard> heard_;
  std::vector<bool> starts_;
};

TEST_F(BluetoothRadioBluezTest, WithoutBluezTheRadioIsUnsupportedUntilItAppears) {
  makeScanner();
  makeAdvertiser();
  EXPECT_EQ(scanner_->state(), BluetoothRadioState::unknown);
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::unsupported));
  ASSERT_TRUE(drainUntil([&] { return advertiser_->state() == BluetoothRadioState::unsupported; }));
  EXPECT_EQ(radio().authorization(), BluetoothAuthorization::allowedAlways);
  // Nothing happens while unsupported.
  scanner_->scan({Uuid::random()});
  EXPECT_FALSE(scanner_->isScanning());

  // BlueZ without an adapter is still unsupported; its first adapter powers the radio.
  ASSERT_NO_FATAL_FAILURE(startBluez(false));
  ASSERT_NO_FATAL_FAILURE(addAdapter());
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  EXPECT_EQ(std::ranges::count(scannerStates_, BluetoothRadioState::unsupported), 1);
  ASSERT_TRUE(drainUntil([&] { return advertiser_->state() == BluetoothRadioState::poweredOn; }));
}

TEST_F(BluetoothRadioBluezTest, FollowsTheAdapterPowerAndIgnoresForgedChanges) {
  ASSERT_NO_FATAL_FAILURE(startBluez());
  makeScanner();
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));

  ASSERT_NO_FATAL_FAILURE(setPowered(false));
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOff));
  ASSERT_NO_FATAL_FAILURE(setPowered(true));
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));

  // Another program's PropertiesChanged for the adapter changes nothing.
  TestBusClient forger(address());
  ASSERT_TRUE(forger.emitSignal(kAdapterPath, kDbusPropertiesInterface, "PropertiesChanged",
                                {DbusValue::string(bluez::kAdapter),
                                 DbusValue::stringVariantDictionary({{bluez::kPowered, DbusValue::boolean(false)}}),
                                 DbusValue::array("s", {})}));
  // A real change after it shows that the forged one went by unheeded.
  ASSERT_NO_FATAL_FAILURE(updateProperties(kAdapterPath, bluez::kAdapter, {{"Alias", DbusValue::string("x")}}));
  ASSERT_NO_FATAL_FAILURE(setPowered(false));
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOff));
  EXPECT_EQ(scannerStates_, (std::vector{BluetoothRadioState::poweredOn, BluetoothRadioState::poweredOff,
                                         BluetoothRadioState::poweredOn, BluetoothRadioState::poweredOff}));

  // The adapter removed, and BlueZ gone: unsupported.
  ASSERT_NO_FATAL_FAILURE(setPowered(true));
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  ASSERT_TRUE(client_->call(bluez::kService, "/", kBluezMock, "RemoveAdapter", {DbusValue::string("hci0")}));
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::unsupported));
  ASSERT_NO_FATAL_FAILURE(addAdapter());
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  bluez_.reset();
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::unsupported));
}

TEST_F(BluetoothRadioBluezTest, RegistersTheTokenAndUnregistersItWhenDestroyed) {
  ASSERT_NO_FATAL_FAILURE(startBluez());
  makeAdvertiser();
  ASSERT_TRUE(drainUntil([&] { return advertiser_->state() == BluetoothRadioState::poweredOn; }));
  const Uuid token = Uuid::random();
  advertiser_->startAdvertising(token);
  ASSERT_TRUE(drainUntil([&] { return !starts_.empty(); }));
  EXPECT_EQ(starts_, std::vector<bool>{false});
  EXPECT_TRUE(advertiser_->isAdvertising());
  EXPECT_EQ(advertised(), std::vector<std::string>{"broadcast " + lower(token.toString())});

  // A new token replaces the registration.
  const Uuid next = Uuid::random();
  advertiser_->startAdvertising(next);
  ASSERT_TRUE(drainUntil([&] { return starts_.size() == 2; }));
  EXPECT_EQ(advertised(), std::vector<std::string>{"broadcast " + lower(next.toString())});

  advertiser_.reset();
  EXPECT_TRUE(waitUntil([&] { return advertised().empty(); }));
}

TEST_F(BluetoothRadioBluezTest, ARefusedStartFailsAndOnlyBluezMayRelease) {
  ASSERT_NO_FATAL_FAILURE(startBluez());
  makeAdvertiser();
  ASSERT_TRUE(drainUntil([&] { return advertiser_->state() == BluetoothRadioState::poweredOn; }));
  advertiser_->startAdvertising(Uuid::random());
  ASSERT_TRUE(drainUntil([&] { return starts_.size() == 1; }));
  ASSERT_TRUE(advertiser_->isAdvertising());

  // Release from anyone but BlueZ is refused; BlueZ's own ends advertising.
  auto who = client_->call(bluez::kService, kAdapterPath, kTestInterface, "Advertiser", {});
  ASSERT_TRUE(who && who->size() == 1 && who->front().items().size() == 2);
  const std::string* advertiser = who->front().items()[0].text();
  const std::string* object = who->front().items()[1].text();
  ASSERT_TRUE(advertiser && object && object->starts_with(BluezSession::kAdvertisementPath));
  EXPECT_FALSE(client_->call(*advertiser, *object, bluez::kAdvertisement, "Release", {}));
  queue_.drain();
  EXPECT_TRUE(advertiser_->isAdvertising());
  ASSERT_TRUE(client_->call(bluez::kService, kAdapterPath, kTestInterface, "ReleaseAll", {}));
  EXPECT_TRUE(drainUntil([&] { return !advertiser_->isAdvertising(); }));

  // BlueZ refuses the next start.
  ASSERT_NO_FATAL_FAILURE(addMethod(bluez::kAdvertisingManager, "RegisterAdvertisement", "oa{sv}", "", kRefuse));
  advertiser_->startAdvertising(Uuid::random());
  ASSERT_TRUE(drainUntil([&] { return starts_.size() == 2; }));
  EXPECT_TRUE(starts_.back());
  EXPECT_FALSE(advertiser_->isAdvertising());
}

TEST_F(BluetoothRadioBluezTest, ScanningReportsSignalStrengthOfMatchingDevicesOnly) {
  ASSERT_NO_FATAL_FAILURE(startBluez());
  makeScanner();
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  const Uuid token = Uuid::random();
  scanner_->scan({token});
  EXPECT_TRUE(scanner_->isScanning());
  ASSERT_TRUE(waitUntil([&] { return adapterFlag("Discovering") == true; }));

  // The filter BlueZ was given.
  auto filter = client_->call(bluez::kService, kAdapterPath, kDbusPropertiesInterface, "Get",
                             {DbusValue::string(bluez::kAdapter), DbusValue::string("DiscoveryFilter")});
  ASSERT_TRUE(filter) << filter.error();
  const DbusValue& given = filter->front();
  ASSERT_NE(given.find("Transport"), nullptr);
  EXPECT_EQ(*given.find("Transport")->text(), "le");
  EXPECT_EQ(given.find("DuplicateData")->asBool(), true);
  ASSERT_EQ(BluezAdapterView::servicesFrom(*given.find("UUIDs")), std::vector<Uuid>{token});

  // A device found listing nothing is not reported; once it lists the
  // token, each new strength is. Another device's is not.
  const std::string device = addDevice(kDeviceAddress);
  const std::string other = addDevice(kOtherAddress);
  ASSERT_NO_FATAL_FAILURE(hearDevice(other, -40, {Uuid::random()}));
  ASSERT_NO_FATAL_FAILURE(hearDevice(device, -61, {Uuid::random(), token}));
  ASSERT_TRUE(drainUntil([&] { return !heard_.empty(); }));
  ASSERT_NO_FATAL_FAILURE(hearDevice(device, -58, {token}));
  ASSERT_TRUE(drainUntil([&] { return heard_.size() == 2; }));
  EXPECT_EQ(heard_[0].rssi, -61);
  EXPECT_EQ(heard_[0].services.size(), 2u);
  EXPECT_EQ(heard_[1].rssi, -58);
  EXPECT_EQ(heard_[1].services, std::vector<Uuid>{token});

  // Stopped: discovery ends and nothing more is reported.
  scanner_->stopScan();
  ASSERT_TRUE(waitUntil([&] { return adapterFlag("Discovering") == false; }));
  ASSERT_NO_FATAL_FAILURE(hearDevice(device, -50, {token}));
  ASSERT_NO_FATAL_FAILURE(hearDevice(other, -52, {Uuid::random()}));
  queue_.drain();
  EXPECT_EQ(heard_.size(), 2u);
}

TEST_F(BluetoothRadioBluezTest, DestroyedHandlesAreSilentAndStopTheirWork) {
  ASSERT_NO_FATAL_FAILURE(startBluez());
  makeScanner();
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  const Uuid token = Uuid::random();
  scanner_->scan({token});
  ASSERT_TRUE(waitUntil([&] { return adapterFlag("Discovering") == true; }));
  const std::string device = addDevice(kDeviceAddress);

  // A hearing and a state change posted, not yet run.
  ASSERT_NO_FATAL_FAILURE(hearDevice(device, -61, {token}));
  ASSERT_NO_FATAL_FAILURE(setPowered(false));
  ASSERT_TRUE(waitUntil([&] { return queue_.pendingCount() >= 2; }));
  const auto states = scannerStates_.size();
  scanner_.reset();
  queue_.drain();
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(scannerStates_.size(), states);

  // Destroying a scanner that scans stops discovery. (The mock keeps
  // discovering through the power cycle: it is stopped here first.)
  ASSERT_NO_FATAL_FAILURE(setPowered(true));
  ASSERT_TRUE(client_->call(bluez::kService, kAdapterPath, bluez::kAdapter, "StopDiscovery", {}));
  scannerStates_.clear();
  makeScanner();
  ASSERT_TRUE(scannerStateBecomes(BluetoothRadioState::poweredOn));
  scanner_->scan({token});
  ASSERT_TRUE(waitUntil([&] { return adapterFlag("Discovering") == true; }));
  scanner_.reset();
  EXPECT_TRUE(waitUntil([&] { return adapterFlag("Discovering") == false; }));
}

}  // namespace
}  // namespace quandrel::platform
