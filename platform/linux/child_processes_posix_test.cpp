#include "platform/linux/child_processes_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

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
  auto child = processes.launch(launchOf(
      "/usr/bin/python3", {"-c", "import signal,time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\ntime.sleep(30)"}));
  ASSERT_TRUE(child);
  ::usleep(300000);  // the interpreter has set its handler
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
