#include "powerhelper/settings_tool_runner.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "powerhelper/testing/temporary_directory.h"

namespace quandrel {
namespace {

using testing::TemporaryDirectory;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::string block(std::string_view unit, std::string_view state) {
  return "Id=" + std::string(unit) + "\nUnitFileState=" + std::string(state) + "\n\n";
}

std::string report(std::string_view sleep, std::string_view suspend, std::string_view hibernate,
                   std::string_view hybrid) {
  return block("sleep.target", sleep) + block("suspend.target", suspend) + block("hibernate.target", hibernate) +
         block("hybrid-sleep.target", hybrid);
}

TEST(SettingsToolRunnerParse, ReadsTheSettingFromTheFourTargets) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<int> expected;
  };
  const std::string allStatic = report("static", "static", "static", "static");
  const Case cases[] = {
      {"nothing masked", allStatic, 0},
      {"all masked at runtime", report("masked-runtime", "masked-runtime", "masked-runtime", "masked-runtime"), 1},
      // An administrator's persistent mask stays under ours and counts as masked.
      {"runtime masks over a persistent one", report("masked-runtime", "masked-runtime", "masked", "masked-runtime"), 1},
      {"all masked persistently", report("masked", "masked", "masked", "masked"), 1},
      {"a persistent mask alone", report("static", "static", "masked", "static"), 0},
      {"a foreign partial runtime mask", report("static", "masked-runtime", "static", "static"), std::nullopt},
      {"empty states (unit not found)", report("", "", "", ""), 0},
      {"no final newline", allStatic.substr(0, allStatic.size() - 2), 0},
      {"keys in the other order and other properties",
       "LoadState=loaded\nUnitFileState=static\nId=sleep.target\n\n" + block("suspend.target", "static") +
           block("hibernate.target", "static") + block("hybrid-sleep.target", "static"),
       0},
      {"a target missing", block("sleep.target", "static") + block("suspend.target", "static") +
                               block("hibernate.target", "static"),
       std::nullopt},
      {"a target twice", allStatic + block("sleep.target", "static"), std::nullopt},
      {"another unit", allStatic + block("poweroff.target", "static"), std::nullopt},
      {"a block without its state", "Id=sleep.target\n\n" + allStatic.substr(allStatic.find("Id=suspend")),
       std::nullopt},
      {"two units in one block", "Id=sleep.target\nId=suspend.target\nUnitFileState=static\n\n", std::nullopt},
      {"a line without a key", "Id=sleep.target\nstatic\n\n", std::nullopt},
      {"unit names differ in case", report("static", "static", "static", "static").replace(3, 5, "Sleep"),
       std::nullopt},
      {"empty", "", std::nullopt},
      {"the tool's complaint", "Failed to connect to bus: Host is down\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsToolRunner::parseSystem(c.text), c.expected) << c.name;
  }
}

TEST(SettingsToolRunnerParse, ArgumentFormsAddressTheFourTargetsAtRuntime) {
  EXPECT_THAT(SettingsToolRunner::readArguments(),
              ElementsAre("show", "--property=Id,UnitFileState", "sleep.target", "suspend.target", "hibernate.target",
                          "hybrid-sleep.target"));
  EXPECT_THAT(SettingsToolRunner::writeArguments(1), ElementsAre("--runtime", "mask", "sleep.target", "suspend.target",
                                                                 "hibernate.target", "hybrid-sleep.target"));
  EXPECT_THAT(SettingsToolRunner::writeArguments(0), ElementsAre("--runtime", "unmask", "sleep.target",
                                                                 "suspend.target", "hibernate.target",
                                                                 "hybrid-sleep.target"));
}

class SettingsToolRunnerProcess : public ::testing::Test {
protected:
  std::filesystem::path script(std::string_view body) {
    return folder_.write("tool-" + std::to_string(++scripts_), "#!/bin/sh\n" + std::string(body), 0755);
  }
  std::optional<std::string> run(const std::filesystem::path& tool, std::vector<std::string> arguments = {},
                                 SettingsToolRunner::Timing timing = {}) {
    return SettingsToolRunner(tool, timing).command(arguments);
  }

  TemporaryDirectory folder_;
  int scripts_ = 0;
};

TEST_F(SettingsToolRunnerProcess, PassesArgumentsAndOnlyAFixedEnvironment) {
  EXPECT_EQ(run(script("printf '%s|' \"$@\"\n"), {"--runtime", "mask", "a b"}), "--runtime|mask|a b|");
  auto environment = run("/usr/bin/env");
  ASSERT_TRUE(environment);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < environment->size(); start = end + 1) {
    end = environment->find('\n', start);
    lines.push_back(environment->substr(start, end - start));
  }
  EXPECT_THAT(lines, UnorderedElementsAre("PATH=/usr/bin:/bin", "LC_ALL=C"));
  // Standard input is the null device: a tool reading it ends at once.
  EXPECT_EQ(run("/bin/cat"), "");
}

TEST_F(SettingsToolRunnerProcess, TheToolStartsWithNothingBlockedOrIgnored) {
  sigset_t termination;
  sigset_t previousMask;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &termination, &previousMask), 0);
  struct sigaction ignore {};
  struct sigaction previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previousAction), 0);
  auto status = run(script("grep -E '^Sig(Blk|Ign)' /proc/$$/status | cut -f2\n"));
  ::sigaction(SIGINT, &previousAction, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ASSERT_TRUE(status);
  // Bit n-1 stands for signal n. The C library keeps its own two signals past
  // the ordinary ones (32 and 33) ignored in every child it spawns.
  constexpr unsigned long long kOrdinarySignals = 0x7fffffffULL;
  auto newline = status->find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(std::stoull(status->substr(0, newline), nullptr, 16) & kOrdinarySignals, 0u) << "blocked";
  EXPECT_EQ(std::stoull(status->substr(newline + 1), nullptr, 16) & kOrdinarySignals, 0u) << "ignored";
}

// The tool holds none of the helper's descriptors but its three standard
// ones (not its bus connection), not even one opened without close-on-exec.
TEST_F(SettingsToolRunnerProcess, TheToolHoldsNoneOfTheHelpersOtherDescriptors) {
  const int leaked = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(leaked, 0);
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(leaked), error).string();
  auto held = run(script("for f in /proc/$$/fd/*; do readlink \"$f\"; done\nexit 0\n"));
  ::close(leaked);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->empty());
  EXPECT_EQ(held->find(target), std::string::npos) << *held;
}

TEST_F(SettingsToolRunnerProcess, GivesNothingForFailedRunsAndRefusedOutput) {
  struct Case {
    std::string name;
    std::filesystem::path tool;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"exit status 1", "/bin/false", std::nullopt},
      {"exit status 0", "/bin/true", ""},
      {"output on failure", script("echo SleepDisabled 1\nexit 3\n"), std::nullopt},
      {"killed by a signal", script("kill -9 $$\n"), std::nullopt},
      {"missing tool", folder_ / "missing", std::nullopt},
      {"not executable", folder_.write("plain", "#!/bin/sh\necho hi\n", 0644), std::nullopt},
      {"exactly the limit", script("head -c 32768 /dev/zero | tr '\\000' a\n"), std::string(32768, 'a')},
      {"one byte over", script("head -c 32769 /dev/zero | tr '\\000' a\n"), std::nullopt},
      // Far beyond a pipe's buffer: the tool must not stall on a full pipe.
      {"a megabyte", script("head -c 1048576 /dev/zero | tr '\\000' a\n"), std::nullopt},
      {"not UTF-8", script("printf 'ok\\377\\n'\n"), std::nullopt},
      {"UTF-8", script("printf 'caf\\303\\251\\n'\n"), "caf\xC3\xA9\n"},
      {"standard error is discarded", script("echo oops >&2\necho fine\n"), "fine\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.tool), c.expected) << c.name;
}

TEST_F(SettingsToolRunnerProcess, EndsAndReapsAToolThatOverruns) {
  const SettingsToolRunner::Timing shortTiming{.exitTimeout = 0.3, .terminateGrace = 0.2};
  struct Case {
    std::string name;
    std::string body;
  };
  const Case cases[] = {
      {"hangs", "echo $$ > " + (folder_ / "pid-hangs").string() + "\nexec sleep 30\n"},
      {"ignores SIGTERM", "trap '' TERM\necho $$ > " + (folder_ / "pid-ignores").string() +
                              "\nwhile :; do sleep 0.05; done\n"},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(script(c.body), {}, shortTiming), std::nullopt) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
  }
  for (auto name : {"pid-hangs", "pid-ignores"}) {
    pid_t pid = std::stoi(TemporaryDirectory::read(folder_ / name));
    // A zombie would still answer; a reaped process is gone.
    EXPECT_EQ(::kill(pid, 0), -1) << name;
    EXPECT_EQ(errno, ESRCH) << name;
  }
}

TEST_F(SettingsToolRunnerProcess, ReadAndWriteRunTheirFormsThroughTheTool) {
  auto calls = folder_ / "calls";
  auto tool = script("echo \"$*\" >> " + calls.string() + "\ncase \"$1\" in show) printf '" +
                     report("masked-runtime", "masked-runtime", "masked", "masked-runtime") +
                     "' ;; esac\n");
  SettingsToolRunner runner(tool);
  EXPECT_EQ(runner.read(), 1);
  EXPECT_TRUE(runner.write(0));
  EXPECT_TRUE(runner.write(1));
  // Only 0 and 1 exist; anything else never reaches the tool.
  EXPECT_FALSE(runner.write(5));
  EXPECT_FALSE(runner.write(-1));
  EXPECT_EQ(TemporaryDirectory::read(calls),
            "show --property=Id,UnitFileState sleep.target suspend.target hibernate.target hybrid-sleep.target\n"
            "--runtime unmask sleep.target suspend.target hibernate.target hybrid-sleep.target\n"
            "--runtime mask sleep.target suspend.target hibernate.target hybrid-sleep.target\n");

  SettingsToolRunner failing("/bin/false");
  EXPECT_EQ(failing.read(), std::nullopt);
  EXPECT_FALSE(failing.write(1));
}

}  // namespace
}  // namespace quandrel
