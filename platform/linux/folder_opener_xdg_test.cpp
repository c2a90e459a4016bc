#include "platform/linux/folder_opener_xdg.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;

class FolderOpenerXdgTest : public ::testing::Test {
protected:
  FolderOpenerXdgTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-opener-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    // Stands in for the desktop's handler: writes its arguments, one per line.
    script_ = root_ / "open-folder";
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (root_ / "args").string()
                           << ".tmp\"\nmv \"" << (root_ / "args").string() << ".tmp\" \"" << (root_ / "args").string()
                           << "\"\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  ~FolderOpenerXdgTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The arguments the stand-in received, once it has run (polled with a generous deadline).
  std::string arguments() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(root_ / "args") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(root_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path script_;
};

TEST_F(FolderOpenerXdgTest, PassesTheFolderAsOneArgumentWithoutAShell) {
  const auto folder = root_ / "Diagnostics; touch pwned $(id)";
  fs::create_directory(folder);
  FolderOpenerXdg opener(script_.string());
  ASSERT_TRUE(opener.open(folder));
  EXPECT_EQ(arguments(), folder.string() + "\n");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(FolderOpenerXdgTest, RefusesWhatIsNotOurOwnFolder) {
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  std::ofstream(root_ / "file") << "x";
  FolderOpenerXdg opener(script_.string());
  for (const fs::path& folder : {fs::path("relative/folder"), root_ / "missing", root_ / "link", root_ / "file"}) {
    auto opened = opener.open(folder);
    ASSERT_FALSE(opened) << folder;
    EXPECT_EQ(opened.error().code, PlatformError::Code::failed);
  }
  EXPECT_FALSE(fs::exists(root_ / "args"));
}

// The handler gets none of this process's descriptors but its standard
// ones, not even one opened without close-on-exec, as a library might.
TEST_F(FolderOpenerXdgTest, TheHandlerHoldsNoneOfThisProcesssOtherDescriptors) {
  const int leaked = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaked, 0);
  std::error_code error;
  const std::string target = fs::read_symlink("/proc/self/fd/" + std::to_string(leaked), error).string();
  // Stands in for the handler: writes what each of its descriptors is.
  const fs::path lister = root_ / "list-descriptors";
  std::ofstream(lister) << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \""
                        << (root_ / "args").string() << ".tmp\"\nmv \"" << (root_ / "args").string() << ".tmp\" \""
                        << (root_ / "args").string() << "\"\n";
  fs::permissions(lister, fs::perms::owner_all);
  FolderOpenerXdg opener(lister.string());
  ASSERT_TRUE(opener.open(root_));
  const std::string held = arguments();
  ::close(leaked);
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(held.find(target), std::string::npos) << held;
}

TEST_F(FolderOpenerXdgTest, MissingProgramFails) {
  FolderOpenerXdg opener((root_ / "no-such-program").string());
  EXPECT_FALSE(opener.open(root_));
}

}  // namespace
}  // namespace quandrel::platform
