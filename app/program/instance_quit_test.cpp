#include "app/program/instance_quit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/settings/test_folder.h"
#include "ipc/unix_socket.h"

namespace quandrel {
namespace {

using Outcome = InstanceQuit::Outcome;

// A stand-in for a running instance in a child process: it holds the lock
// and listens on the socket, as the program does, with SIGTERM at its default
// (ending the process) or ignored. Only system calls run in the child.
class RunningInstance {
public:
  RunningInstance(const std::filesystem::path& folder, bool ignoresTermination) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ignoresTermination) ::signal(SIGTERM, SIG_IGN);
      const int lock = ::open((folder / InstanceOptions::kLockName).c_str(), O_RDWR | O_CREAT, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(3);
      auto listening = ipc::listenUnixSocket(folder / InstanceOptions::kSocketName);
      if (!listening) ::_exit(4);
      const char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(5);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char one = 0;
    EXPECT_EQ(::read(ready[0], &one, 1), 1);
    ::close(ready[0]);
  }
  ~RunningInstance() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Reaps the child once it ended (the wait below sees the lock free only
  // after the process has gone, a zombie included).
  void reapWhenEnded() {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

TEST(InstanceQuitTest, NothingRunsWithoutAFolderOrWithAFreeLock) {
  TestFolder folder;
  EXPECT_EQ(quitRunningInstance(folder.path() / "none", 1.0).outcome, Outcome::noneRunning);
  folder.write(std::string(InstanceOptions::kLockName), "");
  EXPECT_EQ(quitRunningInstance(folder.path(), 1.0).outcome, Outcome::noneRunning);
}

TEST(InstanceQuitTest, TheRunningInstanceIsAskedToQuitAndWaitedFor) {
  TestFolder folder;
  RunningInstance running(folder.path(), false);
  const auto quit = quitRunningInstance(folder.path(), 10.0);
  EXPECT_EQ(quit.outcome, Outcome::quit) << quit.reason;
  running.reapWhenEnded();
}

TEST(InstanceQuitTest, AnInstanceThatDoesNotQuitIsReportedStillRunning) {
  TestFolder folder;
  RunningInstance running(folder.path(), true);
  const auto quit = quitRunningInstance(folder.path(), 0.3);
  EXPECT_EQ(quit.outcome, Outcome::stillRunning);
  EXPECT_NE(quit.reason.find("has not ended"), std::string::npos) << quit.reason;
}

TEST(InstanceQuitTest, AHeldLockWithoutAnAnsweringSocketIsStillRunning) {
  TestFolder folder;
  RunningInstance running(folder.path(), true);
  std::filesystem::remove(folder.path() / InstanceOptions::kSocketName);
  const auto quit = quitRunningInstance(folder.path(), 0.3);
  EXPECT_EQ(quit.outcome, Outcome::stillRunning);
  EXPECT_NE(quit.reason.find("could not be reached"), std::string::npos) << quit.reason;
}

}  // namespace
}  // namespace quandrel
