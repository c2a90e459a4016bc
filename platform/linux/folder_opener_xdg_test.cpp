#include "platform/linux/folder_opener_xdg.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<FolderShown, PlatformError>;

class FolderOpenerXdgTest : public ::testing::Test {
protected:
  FolderOpenerXdgTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-opener-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~FolderOpenerXdgTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A stand-in for the desktop's handler: writes its arguments, one per
  // line, then runs `rest` (its exit or its wait).
  fs::path handler(const std::string& rest) {
    const fs::path script = root_ / "open-folder";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << (root_ / "args").string() << "\"\n"
                          << rest << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  std::string arguments() const {
    std::ifstream in(root_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // What opening (or revealing) `path` with `opener` reports.
  static Outcome outcome(FolderOpenerXdg& opener, const fs::path& path, bool reveal = false) {
    std::promise<Outcome> reported;
    auto done = [&reported](const Outcome& outcome) { reported.set_value(outcome); };
    if (reveal) {
      opener.reveal(path, done);
    } else {
      opener.open(path, done);
    }
    auto future = reported.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }

  fs::path root_;
};

TEST_F(FolderOpenerXdgTest, PassesTheFolderAsOneArgumentWithoutAShell) {
  const auto folder = root_ / "Diagnostics; touch pwned $(id)";
  fs::create_directory(folder);
  FolderOpenerXdg opener(handler("exit 0").string());
  EXPECT_EQ(outcome(opener, folder), Outcome(FolderShown::byDefaultHandler));
  EXPECT_EQ(arguments(), folder.string() + "\n");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(FolderOpenerXdgTest, RevealingOpensTheItemsFolder) {
  std::ofstream(root_ / "quandrel") << "x";
  FolderOpenerXdg opener(handler("exit 0").string());
  EXPECT_TRUE(outcome(opener, root_ / "quandrel", true));
  EXPECT_EQ(arguments(), root_.string() + "\n");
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
  ASSERT_TRUE(outcome(opener, root_));
  const std::string held = arguments();
  ::close(leaked);
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(held.find(target), std::string::npos) << held;
}

// How the handler ends decides: a status other than 0 is no handler for
// folders; one that keeps running shows the folder itself.
TEST_F(FolderOpenerXdgTest, TheHandlersEndSaysWhetherTheFolderShows) {
  {
    FolderOpenerXdg opener(handler("exit 3").string());
    const auto failed = outcome(opener, root_);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().reason.find("status 3"), std::string::npos) << failed.error().reason;
  }
  FolderOpenerXdg waiting(handler("sleep 1").string(), std::chrono::milliseconds(200));
  EXPECT_EQ(outcome(waiting, root_), Outcome(FolderShown::byDefaultHandler));
  FolderOpenerXdg missing((root_ / "no-such-program").string());
  EXPECT_FALSE(outcome(missing, root_));
}

}  // namespace
}  // namespace quandrel::platform
