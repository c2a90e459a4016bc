#include "platform/linux/login_items_posix.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"
#include "runtime/atomic_file.h"
#include "runtime/bytes.h"

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;
using Status = LoginItems::Status;

unsigned modeOf(const fs::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return 0;
  return facts.st_mode & 07777;
}

// A configuration home in a fresh temporary folder, and a login item whose
// autostart folder lies inside it.
class LoginItemsPosixTest : public ::testing::Test {
protected:
  LoginItemsPosixTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-login-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~LoginItemsPosixTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path configHome() const { return root_ / "config"; }
  fs::path autostart() const { return configHome() / "autostart"; }
  fs::path entry() const { return autostart() / "com.brightwerks.Quandrel.desktop"; }
  LoginItemsPosix items(fs::path executable = "/usr/bin/quandrel") const { return {autostart(), executable}; }
  void writeEntry(std::string_view text) const {
    fs::create_directories(autostart());
    writeFileAtomically(entry(), bytesOf(text));
  }
  std::string entryText() const { return std::string(textOf(readFileBounded(entry(), 1 << 20))); }

  fs::path root_;
};

TEST_F(LoginItemsPosixTest, EnablingWritesAPrivateEntryInPrivateNewFolders) {
  auto login = items();
  EXPECT_EQ(login.status(), Status::notFound);
  ASSERT_TRUE(login.enable());
  EXPECT_EQ(login.status(), Status::enabled);
  EXPECT_EQ(modeOf(configHome()), 0700u) << "a missing configuration folder is made private";
  EXPECT_EQ(modeOf(autostart()), 0700u);
  EXPECT_EQ(modeOf(entry()), 0600u);
  EXPECT_EQ(entryText(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quandrel\n"
            "Exec=\"/usr/bin/quandrel\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n"
            "Hidden=false\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(autostart()), fs::directory_iterator()), 1)
      << "no temporary file is left";
}

// Sets an environment variable for the test's length.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(LoginItemsPosixTest, ThisProgramsEntryLivesInTheUsersAutostartFolder) {
  const auto executable = fs::read_symlink("/proc/self/exe");
  struct Case {
    const char* name;
    std::optional<fs::path> configHome;
    fs::path folder;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME set", root_ / "xdg", root_ / "xdg" / "autostart"},
      {"XDG_CONFIG_HOME unset", std::nullopt, root_ / "home" / ".config" / "autostart"},
      {"XDG_CONFIG_HOME relative", fs::path("relative"), root_ / "home" / ".config" / "autostart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable home("HOME", (root_ / "home").c_str());
    const ScopedVariable config("XDG_CONFIG_HOME", c.configHome ? c.configHome->c_str() : nullptr);
    auto made = LoginItemsPosix::make();
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->enable());
    const auto entry = c.folder / LoginItemsPosix::kEntryFileName;
    ASSERT_TRUE(fs::is_regular_file(entry));
    const auto arguments = DesktopEntry::parse(textOf(readFileBounded(entry, 1 << 20))).execArguments();
    EXPECT_EQ(arguments, std::vector<std::string>{executable.string()});
    EXPECT_EQ((*made)->status(), Status::enabled);
    fs::remove(entry);
  }
}

TEST_F(LoginItemsPosixTest, FoldersThatExistKeepTheirModes) {
  fs::create_directories(autostart());
  fs::permissions(configHome(), fs::perms(0755));
  fs::permissions(autostart(), fs::perms(0755));
  ASSERT_TRUE(items().enable());
  EXPECT_EQ(modeOf(configHome()), 0755u);
  EXPECT_EQ(modeOf(autostart()), 0755u);
  EXPECT_EQ(modeOf(entry()), 0600u);
}

TEST_F(LoginItemsPosixTest, DisablingLeavesAHiddenEntrySoTheChoiceStaysOff) {
  auto login = items();
  ASSERT_TRUE(login.enable());
  ASSERT_TRUE(login.disable());
  EXPECT_EQ(login.status(), Status::notRegistered);
  const auto entry = DesktopEntry::parse(entryText());
  EXPECT_EQ(entry.boolean("Hidden"), true);
  EXPECT_EQ(entry.boolean("X-GNOME-Autostart-enabled"), false);
  ASSERT_TRUE(login.enable());
  EXPECT_EQ(login.status(), Status::enabled);
}

TEST_F(LoginItemsPosixTest, StatusReadsWhatTheEntrySays) {
  struct Case {
    const char* name;
    std::string text;
    Status status;
  };
  const Case cases[] = {
      {"this program", "[Desktop Entry]\nExec=/usr/bin/quandrel\n", Status::enabled},
      {"this program with arguments", "[Desktop Entry]\nExec=\"/usr/bin/quandrel\" --background %u\n",
       Status::enabled},
      {"hidden by the user", "[Desktop Entry]\nExec=/usr/bin/quandrel\nHidden=true\n", Status::notRegistered},
      {"switched off in the session settings", "[Desktop Entry]\nExec=/usr/bin/quandrel\nX-GNOME-Autostart-enabled=false\n",
       Status::notRegistered},
      {"an earlier installation", "[Desktop Entry]\nExec=/opt/quandrel/bin/quandrel\n", Status::notFound},
      {"a program of the same name", "[Desktop Entry]\nExec=/usr/bin/quandrel-other\n", Status::notFound},
      {"no Exec", "[Desktop Entry]\nName=Quandrel\n", Status::notFound},
      {"Exec in another group", "[Other]\nExec=/usr/bin/quandrel\n", Status::notFound},
      {"broken quoting", "[Desktop Entry]\nExec=\"/usr/bin/quandrel\n", Status::notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEntry(c.text);
    EXPECT_EQ(items().status(), c.status);
  }
}

TEST_F(LoginItemsPosixTest, AnyExecutablePathRoundTripsThroughTheEntry) {
  struct Case {
    std::string path;
    std::string execLine;
  };
  const Case cases[] = {
      {"/home/user/My Apps/bin/quandrel", R"(Exec="/home/user/My Apps/bin/quandrel")"},
      {"/home/o'neil \"q\"/bin/quandrel", R"(Exec="/home/o'neil \\"q\\"/bin/quandrel")"},
      {"/home/back\\slash/bin/quandrel", R"(Exec="/home/back\\\\slash/bin/quandrel")"},
      {"/home/100%/bin/quandrel", R"(Exec="/home/100%%/bin/quandrel")"},
      {"/home/$USER/`x`/bin/quandrel", R"(Exec="/home/\\$USER/\\`x\\`/bin/quandrel")"},
      {"/home/two\nlines/bin/quandrel", R"(Exec="/home/two\nlines/bin/quandrel")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto login = items(c.path);
    ASSERT_TRUE(login.enable());
    const std::string text = entryText();
    EXPECT_NE(text.find("\n" + c.execLine + "\n"), std::string::npos) << text;
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(items("/usr/bin/quandrel").status(), Status::notFound) << "only the named program counts";
  }
}

TEST_F(LoginItemsPosixTest, AnExecutablePathAnEntryCannotCarryWritesNothing) {
  auto login = items("/home/bell\x07/bin/quandrel");
  EXPECT_FALSE(login.enable());
  EXPECT_FALSE(login.disable());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(LoginItemsPosixTest, AnEntryThatIsALinkIsNeitherFollowedNorReplaced) {
  fs::create_directories(autostart());
  const fs::path target = root_ / "elsewhere.desktop";
  writeFileAtomically(target, bytesOf("[Desktop Entry]\nExec=/usr/bin/quandrel\n"));
  fs::create_symlink(target, entry());
  auto login = items();
  EXPECT_EQ(login.status(), Status::unavailable) << "the link's target is not read";
  EXPECT_FALSE(login.enable());
  EXPECT_FALSE(login.disable());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(entry())));
  EXPECT_EQ(std::string(textOf(readFileBounded(target, 1 << 20))), "[Desktop Entry]\nExec=/usr/bin/quandrel\n");

  fs::remove(target);
  EXPECT_EQ(login.status(), Status::unavailable) << "a dangling link is no missing entry";
  EXPECT_FALSE(login.enable());
  EXPECT_FALSE(fs::exists(target)) << "nothing is created through the link";
}

TEST_F(LoginItemsPosixTest, AnEntryThatIsNoRegularFileOrTooLargeIsUnavailable) {
  fs::create_directories(entry());
  EXPECT_EQ(items().status(), Status::unavailable);
  EXPECT_FALSE(items().enable());
  EXPECT_TRUE(fs::is_directory(entry()));
  fs::remove(entry());

  writeEntry("[Desktop Entry]\nExec=/usr/bin/quandrel\n#" + std::string(LoginItemsPosix::kMaximumEntryBytes, 'x'));
  EXPECT_EQ(items().status(), Status::unavailable);
}

TEST_F(LoginItemsPosixTest, AnAutostartPathThatIsAFileFailsTheWrite) {
  fs::create_directories(configHome());
  writeFileAtomically(autostart(), bytesOf("not a folder"));
  EXPECT_FALSE(items().enable());
  EXPECT_EQ(std::string(textOf(readFileBounded(autostart(), 1024))), "not a folder");
}

}  // namespace
}  // namespace quandrel::platform
