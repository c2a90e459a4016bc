#include "platform/linux/child_processes_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "runtime/file_descriptor.h"
#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

Pipe makePipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

struct ChildProcessesPosixTest : ::testing::Test {
  DrainableMainQueue main;
  ChildProcessesPosix processes{main};
  std::optional<int> status;

  ChildProcesses::Launch launchOf(std::string program, std::vector<std::string> arguments) {
    ChildProcesses::Launch launch;
    launch.program = std::move(program);
    launch.arguments = std::move(arguments);
    launch.onExit = [this](int exitStatus) { status = exitStatus; };
    return launch;
  }

  void waitForExit() {
    for (int i = 0; i < 1000 && !status; ++i) main.waitAndDrain(0.01);
  }
};

TEST_F(ChildProcessesPosixTest, TheChildTalksOverItsTwoPipesAndIsReapedWhenItEnds) {
  Pipe in = makePipe();
  Pipe out = makePipe();
  auto launch = launchOf("/bin/cat", {});
  launch.standardInput = in.read.get();
  launch.standardOutput = out.write.get();
  auto child = processes.launch(std::move(launch));
  ASSERT_TRUE(child) << child.error().reason;
  in.read.reset();
  out.write.reset();
  EXPECT_TRUE((*child)->running());
  ASSERT_EQ(::write(in.write.get(), "hi", 2), 2);
  in.write.reset();  // cat ends at the end of its input
  EXPECT_EQ(readAll(out.read.get()), "hi");
  waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE((*child)->running());
}

// What /proc says descriptor `fd` of process `pid` is ("pipe:[123]", ...).
std::string descriptorTarget(pid_t pid, const std::string& fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, error).string();
}

// The child holds its two pipe ends and standard error, and nothing else of
// this process: not a descriptor opened without close-on-exec either, as a
// library might.
TEST_F(ChildProcessesPosixTest, TheChildHoldsOnlyItsStandardDescriptors) {
  Pipe in = makePipe();
  Pipe out = makePipe();
  FileDescriptor leaked(::socket(AF_INET, SOCK_STREAM, 0));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor leakedRead(ends[0]);
  FileDescriptor leakedWrite(ends[1]);
  ASSERT_TRUE(leaked);
  auto launch = launchOf("/bin/cat", {});
  launch.standardInput = in.read.get();
  launch.standardOutput = out.write.get();
  auto child = processes.launch(std::move(launch));
  ASSERT_TRUE(child) << child.error().reason;
  const pid_t pid = (*child)->pid();
  // The launch returns once the child is forked, and cat's start-up opens
  // and closes files of its own: what it holds is read once it waits for its
  // input (blocked in read on descriptor 0).
  const auto waitsForInput = [&] {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, descriptor;
    call >> number >> descriptor;
    return number == "0" && descriptor == "0x0";
  };
  for (int look = 0; look < 5000 && !waitsForInput(); ++look) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitsForInput());

  std::map<std::string, std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    held[entry.path().filename().string()] = descriptorTarget(pid, entry.path().filename().string());
  const pid_t self = ::getpid();
  EXPECT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
  EXPECT_EQ(held["0"], descriptorTarget(self, std::to_string(in.read.get())));
  EXPECT_EQ(held["1"], descriptorTarget(self, std::to_string(out.write.get())));
  EXPECT_EQ(held["2"], descriptorTarget(self, "2"));
  for (const int mine : {leaked.get(), leakedRead.get()})
    for (const auto& [fd, target] : held) EXPECT_NE(target, descriptorTarget(self, std::to_string(mine))) << fd;

  in.write.reset();
  waitForExit();
  EXPECT_TRUE(status);
}

TEST_F(ChildProcessesPosixTest, ArgumentsReachTheProgramUninterpreted) {
  Pipe out = makePipe();
  auto launch = launchOf("/bin/echo", {"$HOME; ls *", "`id`"});
  launch.standardOutput = out.write.get();
  auto child = processes.launch(std::move(launch));
  ASSERT_TRUE(child);
  out.write.reset();
  EXPECT_EQ(readAll(out.read.get()), "$HOME; ls * `id`\n");
  waitForExit();
}

TEST_F(ChildProcessesPosixTest, AChildThatIgnoresTheRequestIsKilledAfterTheGraceAndReaped) {
  Pipe out = makePipe();
  auto launch = launchOf("/usr/bin/python3", {"-c",
                                              "import signal,sys,time\n"
                                              "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                              "print('ignoring', flush=True)\n"
                                              "time.sleep(30)"});
  launch.standardOutput = out.write.get();
  auto child = processes.launch(std::move(launch));
  ASSERT_TRUE(child);
  out.write.reset();
  // The interpreter has set its handler once it says so.
  char said[9] = {};
  ASSERT_EQ(::read(out.read.get(), said, 8), 8);
  ASSERT_STREQ(said, "ignoring");
  (*child)->terminate(0.2);
  waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_FALSE((*child)->running());
}

TEST_F(ChildProcessesPosixTest, TheChildStartsWithTheTerminationSignalUnblocked) {
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &terminate, &previous);
  auto child = processes.launch(launchOf("/bin/sleep", {"30"}));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(child);
  (*child)->terminate(10);
  waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

TEST_F(ChildProcessesPosixTest, ARelativeOrMissingProgramIsNotStarted) {
  EXPECT_FALSE(processes.launch(launchOf("sleep", {"1"})));
  EXPECT_FALSE(processes.launch(launchOf("/nonexistent/program", {})));
}

}  // namespace
}  // namespace quandrel::platform
