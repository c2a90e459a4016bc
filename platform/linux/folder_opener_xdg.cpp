#include "platform/linux/folder_opener_xdg.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace quandrel::platform {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

// Waits for `child` until it ends or `patience` is over; completes once and
// reaps the child either way.
void await(pid_t child, const std::string& program, std::chrono::milliseconds patience, FolderOpener::Completion done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) return done(FolderShown::byDefaultHandler);
    if (std::chrono::steady_clock::now() >= deadline) {
      // Still running: it shows the folder itself. Reaped when it ends.
      done(FolderShown::byDefaultHandler);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return done(FolderShown::byDefaultHandler);
  const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                            : std::string("was stopped by a signal");
  done(std::unexpected(PlatformError::failed(program + " " + how)));
}

}  // namespace

void FolderOpenerXdg::open(const std::filesystem::path& folder, Completion done) {
  std::string path = folder.string();
  std::vector<char*> arguments{program_.data(), path.data(), nullptr};
  pid_t child = 0;
  // The opener keeps this process's standard descriptors and gets no other.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const int failed = ::posix_spawnp(&child, program_.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return done(std::unexpected(
        PlatformError::failed(std::string(program_).append(" could not start: ").append(std::strerror(failed)))));
  }
  std::thread(await, child, program_, patience_, std::move(done)).detach();
}

void FolderOpenerXdg::reveal(const std::filesystem::path& item, Completion done) {
  open(item.parent_path(), std::move(done));
}

}  // namespace quandrel::platform
