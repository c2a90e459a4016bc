#include "platform/linux/dbus/file_manager_bridge_dbus.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// FileManagerBridgeDbus against a private bus daemon with the file manager's
// interface stood in by python3-dbusmock.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using Bridge = FileManagerBridgeDbus;

constexpr std::uint32_t kWindow = 0x3e00011;

DbusValue oneWindowById(std::uint32_t id, std::vector<std::string> texts) {
  std::vector<DbusValue> items;
  for (auto& text : texts) items.push_back(DbusValue::string(std::move(text)));
  return DbusValue::array("{uas}", {DbusValue::dictEntry(DbusValue::uint32(id), DbusValue::array("s", items))});
}

DbusValue oneWindowByPath(const std::string& location) {
  return DbusValue::array("{oas}", {DbusValue::dictEntry(DbusValue::objectPath("/org/example/window/1"),
                                                         DbusValue::array("s", {DbusValue::string(location)}))});
}

class FileManagerBridgeDbusTest : public testing::PrivateBusTest {
protected:
  // The file manager, publishing `properties`.
  std::unique_ptr<testing::DbusMockService> startFileManager(std::vector<std::pair<std::string, DbusValue>> properties) {
    auto mock = startMock(Bridge::kService, Bridge::kPath, Bridge::kInterface);
    if (!mock->problem().empty() || properties.empty()) return mock;
    EXPECT_TRUE(mock->mock("AddProperties", {DbusValue::string(Bridge::kInterface),
                                             DbusValue::stringVariantDictionary(std::move(properties))}));
    return mock;
  }

  std::expected<FileManagerAnswer, PlatformError> ask(const FileManagerWindow& window, uid_t user = ::geteuid()) {
    Bridge bridge(DbusConnection::open(address()), user);
    return bridge.shownFolder(window, 10s);
  }
};

TEST_F(FileManagerBridgeDbusTest, AnswersTheFolderOfTheWindowItsOwnProcessShows) {
  auto manager = startFileManager({{Bridge::kWindowIdLocations, oneWindowById(kWindow, {"file:///home/u/Docs"})}});
  ASSERT_TRUE(manager->problem().empty());
  const auto pid = manager->process().pid();

  const auto answer = ask({.processId = pid, .windowId = kWindow});
  ASSERT_TRUE(answer.has_value()) << answer.error().reason;
  EXPECT_EQ(*answer, (FileManagerAnswer{.location = "file:///home/u/Docs"}));

  // The window's process unknown: the window id alone names it.
  EXPECT_EQ(ask({.windowId = kWindow}).value_or(FileManagerAnswer{}).location, "file:///home/u/Docs");
}

TEST_F(FileManagerBridgeDbusTest, RefusesAFileManagerThatIsNotTheWindowsOrNotThisUsers) {
  auto manager = startFileManager({{Bridge::kWindowIdLocations, oneWindowById(kWindow, {"file:///home/u/Docs"})}});
  ASSERT_TRUE(manager->problem().empty());
  const auto pid = manager->process().pid();

  const auto otherProcess = ask({.processId = pid + 1, .windowId = kWindow});
  ASSERT_FALSE(otherProcess.has_value());
  EXPECT_EQ(otherProcess.error().code, PlatformError::Code::failed);

  const auto otherUser = ask({.processId = pid, .windowId = kWindow}, ::geteuid() + 1);
  ASSERT_FALSE(otherUser.has_value());
  EXPECT_EQ(otherUser.error().code, PlatformError::Code::failed);
}

TEST_F(FileManagerBridgeDbusTest, OneWindowByPathNeedsTheWindowsProcess) {
  auto manager = startFileManager({{Bridge::kWindowLocations, oneWindowByPath("file:///srv/share")}});
  ASSERT_TRUE(manager->problem().empty());

  EXPECT_EQ(ask({.processId = manager->process().pid(), .windowId = kWindow}).value_or(FileManagerAnswer{}).location,
            "file:///srv/share");
  const auto unknownProcess = ask({.windowId = kWindow});
  ASSERT_FALSE(unknownProcess.has_value());
  EXPECT_EQ(unknownProcess.error().code, PlatformError::Code::unavailable);
}

// Nautilus's form: its windows by object path (strings), any number of them;
// the X window names its own path and its program's bus connection.
TEST_F(FileManagerBridgeDbusTest, EachOfSeveralWindowsByTheObjectPathItPublishes) {
  auto entry = [](const std::string& path, const std::string& location) {
    return DbusValue::dictEntry(DbusValue::string(path), DbusValue::array("s", {DbusValue::string(location)}));
  };
  auto manager = startFileManager(
      {{Bridge::kWindowLocations,
        DbusValue::array("{sas}", {entry("/org/gnome/Nautilus/window/1", "file:///w/one"),
                                   entry("/org/gnome/Nautilus/window/2", "file:///w/two")})}});
  ASSERT_TRUE(manager->problem().empty());
  const auto pid = manager->process().pid();
  testing::TestBusClient client(address());
  const auto owner = client.owner(Bridge::kService);
  ASSERT_TRUE(owner.has_value());

  for (const auto& [path, location] : {std::pair{"/org/gnome/Nautilus/window/2", "file:///w/two"},
                                       std::pair{"/org/gnome/Nautilus/window/1", "file:///w/one"}}) {
    const auto answer = ask({.processId = pid, .windowId = kWindow, .objectPath = path, .busName = *owner});
    ASSERT_TRUE(answer.has_value()) << path << ": " << answer.error().reason;
    EXPECT_EQ(answer->location, location);
  }
  // A window of another program on the bus is not the file manager's.
  const auto other = ask(
      {.processId = pid, .windowId = kWindow, .objectPath = "/org/gnome/Nautilus/window/1", .busName = ":1.999"});
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().code, PlatformError::Code::failed);
  // A path it does not list, and two windows without a path: no answer.
  EXPECT_FALSE(ask({.processId = pid, .windowId = kWindow, .objectPath = "/org/gnome/Nautilus/window/7"}));
  EXPECT_FALSE(ask({.processId = pid, .windowId = kWindow}));
}

TEST_F(FileManagerBridgeDbusTest, WithoutTheInterfaceOrTheFileManagerItCannotSay) {
  const FileManagerWindow window{.windowId = kWindow};
  const auto nobody = ask(window);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().code, PlatformError::Code::unavailable);

  // Serving the name but publishing neither table.
  auto silent = startFileManager({});
  ASSERT_TRUE(silent->problem().empty());
  const auto answer = ask({.processId = silent->process().pid(), .windowId = kWindow});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, PlatformError::Code::unavailable);
}

TEST_F(FileManagerBridgeDbusTest, AWindowWithTabsIsNotAnswered) {
  auto manager = startFileManager(
      {{Bridge::kWindowIdLocations, oneWindowById(kWindow, {"file:///home/u/A", "file:///home/u/B"})}});
  ASSERT_TRUE(manager->problem().empty());
  const auto answer = ask({.processId = manager->process().pid(), .windowId = kWindow});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, PlatformError::Code::failed);
}

}  // namespace
}  // namespace quandrel::platform
