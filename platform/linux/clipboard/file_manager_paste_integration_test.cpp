// The desktop's own file managers paste the files we publish on the X11
// pasteboard with their own Ctrl+V: each runs on the test's display (with a
// window manager and a session bus of its own), shows an empty folder, and
// the person's Ctrl+V there copies our file and folder in, byte for byte.
// File managers that are not installed are skipped; scripts/setup installs
// the ones CI runs (pcmanfm, thunar).

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/clipboard/pasteboard_xcb.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/private_bus.h"
#include "platform/linux/testing/window_manager.h"
#include "platform/linux/testing/x_display_test.h"

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;
namespace type = pasteboard_type;
using testing::ChildProcess;
using testing::readTextFile;
using testing::waitUntil;
using testing::XClient;

// A file manager starting for the first time on a loaded machine.
constexpr std::chrono::milliseconds kFileManagerPatience{30000};

struct FileManager {
  std::string program;              // in /usr/bin
  std::vector<std::string> before;  // arguments before the folder
};

const FileManager kFileManagers[] = {
    {"pcmanfm", {}},    {"thunar", {}},
    {"pcmanfm-qt", {}}, {"caja", {"--no-desktop"}},
    {"nemo", {}},       {"nautilus", {"--new-window"}},
    {"dolphin", {}},
};

bool installed(const std::string& program) { return ::access(("/usr/bin/" + program).c_str(), X_OK) == 0; }

Bytes urlBytes(const std::string& url) { return Bytes(url.begin(), url.end()); }

std::string fileUrl(const fs::path& path) {
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      url += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return url;
}

// Runs `command` through the shell on the display; its standard output.
std::string shellOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

class FileManagerPasteTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!testing::WindowManager::installed()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    if (!installed("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    folder_ = display().log().parent_path();
    client_.emplace(displayName());
    ASSERT_TRUE(manager_.start(displayName(), folder_ / "openbox.log", *client_))
        << readTextFile(folder_ / "openbox.log");
    std::string problem;
    bus_ = testing::startBusDaemon(folder_, "session", problem);
    ASSERT_EQ(problem, "");
    home_ = folder_ / "home";
    fs::create_directories(home_ / ".config");
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    auto pasteboard = PasteboardXcb::make({.display = displayName()});
    ASSERT_TRUE(pasteboard.has_value()) << pasteboard.error().reason;
    pasteboard_ = std::move(*pasteboard);
  }
  void TearDown() override {
    pasteboard_.reset();
    bus_.stop();
    manager_.stop();
    client_.reset();
    XDisplayTest::TearDown();
  }

  std::vector<std::string> environment() const {
    return {"env",
            "DISPLAY=" + displayName(),
            "HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
            "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "session.bus").string(),
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none"};
  }
  std::string xdotool(const std::string& arguments) const {
    return shellOutput("DISPLAY=" + displayName() + " xdotool " + arguments + " 2>/dev/null");
  }

  // The person opens `folder` in the file manager, clicks into its empty
  // view and presses Ctrl+V.
  void pasteIn(const FileManager& fm, const fs::path& folder) {
    std::vector<std::string> command = environment();
    command.push_back("/usr/bin/" + fm.program);
    command.insert(command.end(), fm.before.begin(), fm.before.end());
    command.push_back(folder.string());
    running_ = ChildProcess(command, folder_ / (fm.program + ".log"), true);
    std::string window;
    ASSERT_TRUE(waitUntil(
        [&] {
          std::istringstream found(xdotool("search --onlyvisible --name '" + folder.filename().string() + "'"));
          for (std::string line; std::getline(found, line);) window = line;
          return !window.empty();
        },
        kFileManagerPatience))
        << fm.program << " showed no window\n"
        << readTextFile(folder_ / (fm.program + ".log"));
    // Until its view has its files listed, a file manager may not take the keys yet.
    ::usleep(1500 * 1000);
    xdotool("windowactivate --sync " + window);
    std::istringstream geometry(xdotool("getwindowgeometry --shell " + window));
    int x = 0, y = 0, width = 0, height = 0;
    for (std::string line; std::getline(geometry, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const int value = std::atoi(line.c_str() + equals + 1);
      const std::string key = line.substr(0, equals);
      if (key == "X") x = value;
      if (key == "Y") y = value;
      if (key == "WIDTH") width = value;
      if (key == "HEIGHT") height = value;
    }
    ASSERT_GT(width, 0);
    xdotool("mousemove " + std::to_string(x + width * 4 / 5) + " " + std::to_string(y + height * 17 / 20) + " click 1");
    ::usleep(300 * 1000);
    xdotool("key ctrl+v");
  }

  fs::path folder_;
  fs::path home_;
  std::optional<XClient> client_;
  testing::WindowManager manager_;
  ChildProcess bus_;
  ChildProcess running_;
  std::unique_ptr<PasteboardXcb> pasteboard_;
};

TEST_F(FileManagerPasteTest, EveryInstalledFileManagerPastesOurFilesWithItsOwnCtrlV) {
  const fs::path source = folder_ / "published";
  fs::create_directories(source / "Pub Dir");
  const fs::path file = source / "pub \xC3\xA9 #1.txt";
  const std::string fileBytes = "the published file\n";
  const std::string innerBytes = "inside the folder\n";
  std::ofstream(file) << fileBytes;
  std::ofstream(source / "Pub Dir" / "x.txt") << innerBytes;

  std::size_t tried = 0;
  for (const auto& fm : kFileManagers) {
    if (!installed(fm.program)) continue;
    SCOPED_TRACE(fm.program);
    ++tried;
    ASSERT_TRUE(pasteboard_->write({{{std::string(type::kFileUrl), urlBytes(fileUrl(file))}},
                                    {{std::string(type::kFileUrl), urlBytes(fileUrl(source / "Pub Dir"))}}}));
    const fs::path target = folder_ / ("paste-into-" + fm.program);
    fs::create_directories(target);
    ASSERT_NO_FATAL_FAILURE(pasteIn(fm, target));
    const auto content = [](const fs::path& path) { return readTextFile(path); };
    const bool pasted = waitUntil(
        [&] {
          return content(target / file.filename()) == fileBytes && content(target / "Pub Dir" / "x.txt") == innerBytes;
        },
        kFileManagerPatience);
    if (!pasted)
      shellOutput("DISPLAY=" + displayName() + " import -window root " + (folder_ / (fm.program + ".png")).string());
    EXPECT_TRUE(pasted) << fm.program << " did not paste our files\n" << readTextFile(folder_ / (fm.program + ".log"));
    // The originals stay where they are: a paste of ours is a copy.
    EXPECT_EQ(content(file), fileBytes);
    running_.stop();
  }
  if (tried == 0) GTEST_SKIP() << "no file manager is installed (scripts/setup installs pcmanfm and thunar)";
}

}  // namespace
}  // namespace quandrel::platform
