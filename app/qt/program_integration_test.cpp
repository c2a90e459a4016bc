// The program as a person starts it: under a virtual X server (the test runs
// inside xvfb-run), with the fake platform and private home and XDG folders.
// It runs from the build tree, so it counts as not installed and opens no
// port: it can run beside tests that listen on the workspace's ports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;
constexpr const char* kLink = "quandrel://remote-app?peer=0F2A6C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B&bundle=com.example.Editor";

// Polls `condition` every 50 ms until it holds or `deadline` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration deadline = kDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Log lines reach stderr only where no journal listens; checks of the log
// are made there.
bool logsToStderr() { return !fs::exists("/run/systemd/journal/socket"); }

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    std::string pattern = (fs::temp_directory_path() / "quandrel-program-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    home_ = root_ / "home";
    runtime_ = root_ / "run";
    fs::create_directories(home_);
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    program_ = QUANDREL_PROGRAM;
    stateFolder_ = home_ / ".local" / "share" / "com.brightwerks.Quandrel";
  }

  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Starts the program with `arguments`; its output goes to `log`. Each of
  // `changed` replaces a variable of the environment; an empty value removes it.
  pid_t start(const std::vector<std::string>& arguments, const fs::path& log,
              const std::map<std::string, std::string>& changed = {}) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      std::string text(*entry);
      const auto equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["HOME"] = home_.string();
    variables["XDG_RUNTIME_DIR"] = runtime_.string();
    variables["XDG_DATA_HOME"] = (home_ / ".local" / "share").string();
    variables["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    variables["QUANDREL_PLATFORM"] = "fake";
    // Folders in the log are private values: shown, for the checks here.
    variables["QUANDREL_LOG_PRIVATE"] = "1";
    variables["QUANDREL_LANGUAGE_RESOURCES"] = QUANDREL_LANGUAGE_SOURCES;
    for (const auto& [name, value] : changed) {
      if (value.empty()) {
        variables.erase(name);
      } else {
        variables[name] = value;
      }
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (auto& text : argv) argp.push_back(text.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(result, 0);
    running_.push_back(pid);
    return pid;
  }

  // The exit status of `pid` once it ends within the deadline.
  std::optional<int> exitStatus(pid_t pid) {
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) return std::nullopt;
    std::erase(running_, pid);
    if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  // Whether `pid` has not ended yet; an ended one is left for exitStatus to reap.
  bool stillRunning(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

  fs::path root_, home_, runtime_, program_, stateFolder_;
  std::vector<pid_t> running_;
};

TEST_F(ProgramTest, StartsOnceHandsLaterStartsOverAndQuitsCleanly) {
  const fs::path log = root_ / "first.log";
  const pid_t first = start({}, log);
  const fs::path identity = stateFolder_ / "identity-v1.json";
  const fs::path socket = runtime_ / "com.brightwerks.Quandrel" / "instance.socket";
  ASSERT_TRUE(eventually([&] { return fs::exists(identity) && fs::exists(socket); })) << readText(log);
  EXPECT_EQ(modeOf(identity), 0600u);
  EXPECT_EQ(modeOf(stateFolder_), 0700u);
  EXPECT_EQ(modeOf(socket), 0600u);
  EXPECT_EQ(modeOf(socket.parent_path()), 0700u);

  // A later start with a link hands it to the running one and ends at once.
  const pid_t second = start({kLink}, root_ / "second.log");
  EXPECT_EQ(exitStatus(second), 0) << readText(root_ / "second.log");
  const pid_t third = start({}, root_ / "third.log");
  EXPECT_EQ(exitStatus(third), 0) << readText(root_ / "third.log");
  EXPECT_TRUE(stillRunning(first));
  if (logsToStderr()) {
    EXPECT_TRUE(eventually([&] { return readText(log).find("A later start handed over 1 link(s)") != std::string::npos; }))
        << readText(log);
    EXPECT_TRUE(eventually([&] { return readText(log).find("A later start handed over 0 link(s)") != std::string::npos; }));
    EXPECT_NE(readText(log).find("Not running from an installed location"), std::string::npos);
  }

  // SIGTERM takes the quit path: the program ends by itself, with status 0,
  // and leaves no socket behind; its identity stays.
  const std::string identityBytes = readText(identity);
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(exitStatus(first), 0) << readText(log);
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_EQ(readText(identity), identityBytes);

  // The next start is the running instance again and keeps the identity.
  const pid_t again = start({}, root_ / "again.log");
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); })) << readText(root_ / "again.log");
  ASSERT_EQ(::kill(again, SIGINT), 0);
  EXPECT_EQ(exitStatus(again), 0);
  EXPECT_EQ(readText(identity), identityBytes);
}

TEST_F(ProgramTest, UnreadableIdentityIsReportedAndPreserved) {
  if (!logsToStderr()) GTEST_SKIP() << "the log goes to the journal here";
  fs::create_directories(stateFolder_);
  fs::permissions(stateFolder_, fs::perms::owner_all);
  const fs::path identity = stateFolder_ / "identity-v1.json";
  { std::ofstream(identity) << "{ not an identity"; }
  fs::permissions(identity, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path log = root_ / "failed.log";
  const pid_t pid = start({}, log);
  // The message is up once the failure is logged; ending the program then
  // closes the message, and the start counts as failed.
  ASSERT_TRUE(eventually([&] { return readText(log).find("could not be built") != std::string::npos; }))
      << readText(log);
  // The log names the file and the cause.
  EXPECT_NE(readText(log).find("the identity file " + identity.string() + " notValid"), std::string::npos)
      << readText(log);
  EXPECT_EQ(readText(log).find("quandrel::Error"), std::string::npos) << readText(log);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(exitStatus(pid), 1) << readText(log);
  EXPECT_EQ(readText(identity), "{ not an identity");
}

TEST_F(ProgramTest, TheDesktopActionsFolderReachesTheRunningInstance) {
  const fs::path log = root_ / "first.log";
  const pid_t first = start({}, log);
  const fs::path socket = runtime_ / "com.brightwerks.Quandrel" / "instance.socket";
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); })) << readText(log);
  const fs::path inbox = root_ / "Shared Inbox";
  fs::create_directory(inbox);
  fs::create_directory_symlink(inbox, root_ / "Shortcut");

  // As the file manager runs the action: the program, "--paste-into", the folder.
  const pid_t action = start({"--paste-into", inbox.string()}, root_ / "action.log");
  EXPECT_EQ(exitStatus(action), 0) << readText(root_ / "action.log");
  // A folder reached through a link is handed over, then refused there.
  const pid_t linked = start({"--paste-into", (root_ / "Shortcut").string()}, root_ / "linked.log");
  EXPECT_EQ(exitStatus(linked), 0) << readText(root_ / "linked.log");
  // A relative folder never leaves the later start.
  const pid_t relative = start({"--paste-into", "Shared Inbox"}, root_ / "relative.log");
  EXPECT_EQ(exitStatus(relative), 2) << readText(root_ / "relative.log");
  EXPECT_TRUE(stillRunning(first));

  if (logsToStderr()) {
    EXPECT_TRUE(eventually([&] {
      return readText(log).find("Paste from Quandrel into " + inbox.string()) != std::string::npos;
    })) << readText(log);
    EXPECT_TRUE(eventually([&] {
      return readText(log).find("the folder was refused (desktop-action-no-filesystem-destination)") !=
             std::string::npos;
    })) << readText(log);
    EXPECT_EQ(readText(log).find("Paste from Quandrel into " + (root_ / "Shortcut").string()), std::string::npos);
    EXPECT_NE(readText(root_ / "relative.log").find("The folder to paste into must be one absolute path"),
              std::string::npos);
  }
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(exitStatus(first), 0) << readText(log);
}

TEST_F(ProgramTest, OptionsAreAnsweredHereAndNeverHandedToTheRunningInstance) {
  const fs::path log = root_ / "first.log";
  const pid_t first = start({}, log);
  const fs::path socket = runtime_ / "com.brightwerks.Quandrel" / "instance.socket";
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); })) << readText(log);

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: quandrel"},
      {{"-h"}, 0, "--paste-into <folder>"},
      {{"--version"}, 0, "quandrel "},
      {{"--frobnicate"}, 2, "unknown option or missing value: --frobnicate"},
      {{"quandrel://x", "--verbose"}, 2, "Usage: quandrel"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path output = root_ / ("option" + std::to_string(i) + ".log");
    const pid_t pid = start(cases[i].arguments, output);
    EXPECT_EQ(exitStatus(pid), cases[i].status) << readText(output);
    EXPECT_NE(readText(output).find(cases[i].said), std::string::npos) << readText(output);
  }
  EXPECT_TRUE(stillRunning(first));
  if (logsToStderr()) {
    EXPECT_EQ(readText(log).find("A later start handed over"), std::string::npos) << readText(log);
  }

  // "--quit" ends the running instance through its quit path and waits for it.
  const pid_t quit = start({"--quit"}, root_ / "quit.log");
  EXPECT_EQ(exitStatus(quit), 0) << readText(root_ / "quit.log");
  // Its instance lock is free: at most its last teardown is left.
  EXPECT_EQ(exitStatus(first), 0) << readText(log);
  EXPECT_FALSE(fs::exists(socket));
  // With none running there is nothing to do.
  const pid_t again = start({"--quit"}, root_ / "again.log");
  EXPECT_EQ(exitStatus(again), 0) << readText(root_ / "again.log");
}

TEST_F(ProgramTest, WithoutAnX11DisplayItSaysWhatItNeedsAndEnds) {
  const std::vector<std::map<std::string, std::string>> sessions = {
      {{"DISPLAY", ""}},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
      {{"DISPLAY", ":97"}},
  };
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const fs::path output = root_ / ("session" + std::to_string(i) + ".log");
    const pid_t pid = start({}, output, sessions[i]);
    EXPECT_EQ(exitStatus(pid), 1) << readText(output);
    EXPECT_NE(readText(output).find("Quandrel needs an X11 session"), std::string::npos) << readText(output);
    EXPECT_NE(readText(output).find("Wayland sessions are not supported"), std::string::npos);
    // Nothing was started: no identity, no instance socket.
    EXPECT_FALSE(fs::exists(stateFolder_ / "identity-v1.json"));
    EXPECT_FALSE(fs::exists(runtime_ / "com.brightwerks.Quandrel" / "instance.socket"));
  }
}

}  // namespace
