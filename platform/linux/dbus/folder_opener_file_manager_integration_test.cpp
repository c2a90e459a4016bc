#include "platform/linux/dbus/folder_opener_file_manager.h"

#include <future>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// FolderOpenerFileManager against a private bus daemon with a file manager's
// interface stood in by python3-dbusmock.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using Opener = FolderOpenerFileManager;
using Outcome = std::expected<FolderShown, PlatformError>;

class FolderOpenerFileManagerTest : public testing::PrivateBusTest {
protected:
  // A file manager whose two methods write the URIs they are given to a
  // file, one per line; or, with `error`, answer with that error.
  std::unique_ptr<testing::DbusMockService> startFileManager(const std::string& error = {}) {
    auto mock = startMock(Opener::kService, Opener::kPath, Opener::kInterface);
    if (!mock->problem().empty()) return mock;
    const std::string code = error.empty() ? "open('" + (folder() / "shown").string() +
                                                 "', 'a').write(method + ' ' + args[0][0] + '\\n')"
                                           : "raise dbus.exceptions.DBusException('refused', name='" + error + "')";
    for (const char* member : {Opener::kShowFolders, Opener::kShowItems}) {
      EXPECT_TRUE(mock->mock(
          "AddMethod", {DbusValue::string(Opener::kInterface), DbusValue::string(member), DbusValue::string("ass"),
                        DbusValue::string(""), DbusValue::string("method = '" + std::string(member) + "'\n" + code)}));
    }
    return mock;
  }

  Outcome show(const std::filesystem::path& path, bool reveal) {
    Opener opener(DbusConnection::open(address()), 10s);
    std::promise<Outcome> reported;
    auto done = [&reported](const Outcome& outcome) { reported.set_value(outcome); };
    if (reveal) {
      opener.reveal(path, done);
    } else {
      opener.open(path, done);
    }
    auto future = reported.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }
};

TEST_F(FolderOpenerFileManagerTest, TheFileManagerIsAskedToShowTheFolderOrTheItemAsOneUri) {
  auto manager = startFileManager();
  ASSERT_TRUE(manager->problem().empty());
  EXPECT_EQ(show("/home/ann/Diagnostics", false), Outcome(FolderShown::inFileManager));
  EXPECT_EQ(show("/home/ann/.local/bin/quandrel kept", true), Outcome(FolderShown::inFileManager));
  EXPECT_EQ(testing::readTextFile(folder() / "shown"),
            "ShowFolders file:///home/ann/Diagnostics\nShowItems file:///home/ann/.local/bin/quandrel%20kept\n");
}

// Each fails, so that the next way is tried.
TEST_F(FolderOpenerFileManagerTest, NoFileManagerOrAnErrorAnswerFails) {
  const auto none = show("/home/ann", false);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().reason.find(kDbusErrorServiceUnknown), std::string::npos) << none.error().reason;

  auto refusing = startFileManager("org.example.Refused");
  ASSERT_TRUE(refusing->problem().empty());
  const auto refused = show("/home/ann", true);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().reason.find("org.example.Refused"), std::string::npos) << refused.error().reason;
}

}  // namespace
}  // namespace quandrel::platform
