#include "platform/linux/folder_opener_xdg.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace quandrel::platform {

namespace {

// Why `folder` may not be shown, or empty when it may.
std::string refusal(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return "not an absolute path";
  struct stat facts {};
  if (::lstat(folder.c_str(), &facts) != 0) return std::string("cannot be read: ").append(std::strerror(errno));
  if (S_ISLNK(facts.st_mode)) return "a symbolic link";
  if (!S_ISDIR(facts.st_mode)) return "not a directory";
  if (facts.st_uid != ::geteuid()) return "owned by another user";
  return {};
}

}  // namespace

std::expected<void, PlatformError> FolderOpenerXdg::open(const std::filesystem::path& folder) {
  if (auto why = refusal(folder); !why.empty()) {
    return std::unexpected(PlatformError::failed(std::string("folder refused: ").append(why)));
  }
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
    return std::unexpected(
        PlatformError::failed(std::string(program_).append(" could not start: ").append(std::strerror(failed))));
  }
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace quandrel::platform
